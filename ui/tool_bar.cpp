/*
 * Creates a tool bar control and fills it from a resource of the program's module. CreateEx must
 * succeed before LoadToolBar, which checks the resource's size, registers the images and then adds
 * the buttons in one message. EnableButton finds a button by command id, not by position.
 */
#include "tool_bar.h"

#include <vector>

#include "win_app.h"

namespace quillan {

namespace {
// RT_TOOLBAR resource data: version, button size, count, then command ids
// (0 for a separator); the button images are the bitmap of the same id.
constexpr WORD kToolBarResourceType = 241;
// Four WORDs without padding make 8 bytes, so the ids start right at data + 1.
struct ToolBarResource {
  WORD version;
  WORD width;
  WORD height;
  WORD count;
};
}  // namespace

bool CToolBar::CreateEx(const CWnd& parent, DWORD barStyle, DWORD style, UINT id) {
  m_hWnd = CreateWindowExA(0, TOOLBARCLASSNAMEA, nullptr, style | barStyle, 0, 0, 0, 0,
                           parent.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           ResourceInstance(), nullptr);
  if (m_hWnd == nullptr) return false;
  // The control must know the size of TBBUTTON before bitmaps or buttons are added.
  Send(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
  return true;
}

bool CToolBar::LoadToolBar(UINT resourceId) const {
  HINSTANCE instance = ResourceInstance();
  HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(resourceId),
                              MAKEINTRESOURCEA(kToolBarResourceType));
  // The header must fit before count may be read. The later check covers the ids: 3 entries need 8
  // + 6 = 14 bytes.
  if (found == nullptr || SizeofResource(instance, found) < sizeof(ToolBarResource))
    return false;
  const auto* data = static_cast<const ToolBarResource*>(LockResource(LoadResource(instance, found)));
  if (data == nullptr ||
      SizeofResource(instance, found) < sizeof(ToolBarResource) + data->count * sizeof(WORD))
    return false;
  const auto* ids = reinterpret_cast<const WORD*>(data + 1);
  TBADDBITMAP bitmap{instance, resourceId};
  // The image size has to be set before the bitmap is added.
  Send(TB_SETBITMAPSIZE, 0, MAKELPARAM(data->width, data->height));
  if (Send(TB_ADDBITMAP, data->count, reinterpret_cast<LPARAM>(&bitmap)) < 0) return false;
  std::vector<TBBUTTON> buttons;
  int image = 0;
  for (WORD i = 0; i < data->count; ++i) {
    TBBUTTON b{};
    b.idCommand = ids[i];
    b.fsStyle = ids[i] == 0 ? BTNS_SEP : BTNS_BUTTON;
    b.fsState = TBSTATE_ENABLED;
    // Separators use up no image: ids 101, 0, 102 give 0, 0, 1. In a separator this field is a
    // width, not an image.
    b.iBitmap = ids[i] == 0 ? 0 : image++;
    buttons.push_back(b);
  }
  return Send(TB_ADDBUTTONSA, buttons.size(), reinterpret_cast<LPARAM>(buttons.data())) != 0;
}

int CToolBar::ButtonCount() const { return static_cast<int>(Send(TB_BUTTONCOUNT)); }

void CToolBar::EnableButton(UINT commandId, bool enable) const {
  Send(TB_ENABLEBUTTON, commandId, MAKELPARAM(enable ? TRUE : FALSE, 0));
}

}  // namespace quillan
