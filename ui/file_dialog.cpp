/*
 * Runs the system file dialog with settings fixed at construction. The filter is converted once
 * there, and DoModal passes the system pointers into the members, which outlive the call. m_path
 * is both input and output: it seeds the name field and is overwritten only after a choice.
 */
#include "file_dialog.h"

#include <vector>

namespace quillan {

CFileDialog::CFileDialog(bool open, const char* defaultExtension, const char* fileName,
                         DWORD flags, const char* filter, HWND owner)
    : m_open(open),
      m_defaultExtension(defaultExtension != nullptr ? defaultExtension : ""),
      m_hasDefaultExtension(defaultExtension != nullptr),
      m_filter(ConvertFilter(filter)),
      m_flags(flags),
      m_owner(owner),
      m_path(fileName != nullptr ? fileName : "") {}

// "Text|*.txt" becomes Text, NUL, *.txt, NUL, and the string's own NUL closes the list.
std::string CFileDialog::ConvertFilter(const char* filter) {
  std::string converted = filter != nullptr ? filter : "";
  for (char& c : converted)
    if (c == '|') c = '\0';
  // The list ends with two NULs; std::string adds the last one.
  if (!converted.empty() && converted.back() != '\0') converted.push_back('\0');
  return converted;
}

INT_PTR CFileDialog::DoModal() {
  std::vector<char> file(MAX_PATH * 4, '\0');
  // copy writes no NUL; the zero-filled buffer and its spare last byte end the name, even a cut
  // one.
  m_path.copy(file.data(), file.size() - 1);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_owner;
  ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrDefExt = m_hasDefaultExtension ? m_defaultExtension.c_str() : nullptr;
  ofn.Flags = m_flags | OFN_EXPLORER | OFN_ENABLESIZING;
  const BOOL chosen = m_open ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
  if (!chosen) return IDCANCEL;
  m_path = file.data();
  return IDOK;
}

}  // namespace quillan
