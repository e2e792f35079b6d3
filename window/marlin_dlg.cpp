/*
 * Builds the main window, shows the scan state and leads messages to their handlers. OnWndMsg asks
 * Refused first, then tries the message table, then the base class. OnInitDialog sets up menu,
 * bars, columns and filter before it opens the log and starts the first scan, because that scan
 * reports through them. The menu items, tool-bar buttons and status text follow m_scanState, so
 * code that changes it calls UpdateStatus afterwards.
 */
#include "marlin_dlg.h"

#include <iterator>

#include "about_dlg.h"
#include "minimised_icon.h"
#include "win_app.h"

namespace quillan {

namespace {
constexpr int kToolBarHeight = 20;

struct ColumnSpec {
  const char* heading;
  int width;
};
// The order is fixed by OnDeviceFound, which writes the MAC address to column 0, the model to 1
// and the IP address to 2.
constexpr ColumnSpec kColumns[] = {
    {"MAC Address", 115}, {"Device Type", 150}, {"IP Address", 108}};

// The scan commands' enabling in each ScanState, and where they stand in
// menu 134 (popup, item).
struct ScanCommand {
  UINT id;
  int popup;
  int item;
  // Each command is enabled in just one of the two states, so a single flag describes both.
  bool enabledWhenIdle;
};
constexpr ScanCommand kScanCommands[] = {
    {ID_START_SCAN, 1, 0, true},
    {ID_STOP_SCAN, 1, 1, false},
    {ID_FILTER_SETTINGS, 2, 0, true},
    {ID_ADAPTER_SETTINGS, 2, 1, true},
};
constexpr const char* kStatusTexts[] = {"Ready...", "Cap..."};
}  // namespace

const MessageMap<CMarlinDlg>::Entry CMarlinDlg::kMessageMap[] = {
    MessageMap<CMarlinDlg>::Message(WM_SYSCOMMAND, &CMarlinDlg::OnSysCommand),
    MessageMap<CMarlinDlg>::Message(WM_PAINT, &CMarlinDlg::OnPaint),
    MessageMap<CMarlinDlg>::Message(WM_CLOSE, &CMarlinDlg::OnClose),
    MessageMap<CMarlinDlg>::Command(ID_START_SCAN, &CMarlinDlg::OnStartScan),
    MessageMap<CMarlinDlg>::Command(ID_STOP_SCAN, &CMarlinDlg::OnStopScan),
    MessageMap<CMarlinDlg>::Command(ID_ADAPTER_SETTINGS, &CMarlinDlg::OnAdapterSettings),
    MessageMap<CMarlinDlg>::Message(WM_DEVICE_FOUND, &CMarlinDlg::OnDeviceFound),
    MessageMap<CMarlinDlg>::Command(ID_FILTER_SETTINGS, &CMarlinDlg::OnFilterSettings),
    MessageMap<CMarlinDlg>::Command(ID_OPEN_RECORD, &CMarlinDlg::OnOpenRecord),
    MessageMap<CMarlinDlg>::Command(ID_CLOSE_LOG, &CMarlinDlg::OnCloseLog),
    MessageMap<CMarlinDlg>::Command(ID_CLEAR_RECORDS, &CMarlinDlg::OnClearRecords),
    MessageMap<CMarlinDlg>::Command(ID_COPY_IP, &CMarlinDlg::OnCopyIp),
    MessageMap<CMarlinDlg>::Notify(NM_RCLICK, IDC_DEVICE_LIST, &CMarlinDlg::OnDeviceListRClick),
    MessageMap<CMarlinDlg>::Notify(LVN_ITEMCHANGED, IDC_DEVICE_LIST,
                                   &CMarlinDlg::OnDeviceListItemChanged),
    MessageMap<CMarlinDlg>::Notify(LVN_ITEMCHANGED, IDC_HIDDEN_LIST,
                                   &CMarlinDlg::OnHiddenListItemChanged),
};

// m_sink binds to m_hWnd by reference, so a handle set after construction is the one its reports
// go to.
CMarlinDlg::CMarlinDlg(HWND parent)
    : CDialog(IDD_MARLIN_DIALOG, parent),
      m_hIcon(LoadIconA(ResourceInstance(), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_sink(m_hWnd, WM_DEVICE_FOUND, m_logFile, m_reports),
      m_session(m_sink) {}

CMarlinDlg::~CMarlinDlg() {
  // The dialog has ended through one of its ways out, each of which ended the
  // worker; this covers a dialog that never ran its initialisation fully.
  ShutDown();
  // Has to follow ShutDown, which waits for the worker: no new report can be made while the copies
  // are released.
  m_reports.ReleaseUnhandled();
}

bool CMarlinDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // A refused message counts as handled with result 0, so default processing does not see it
  // either. An example is the filter command arriving while the About box is open.
  if (Refused(message, wParam, lParam)) {
    result = 0;
    return true;
  }
  const bool handled = DispatchMessageMap(*this, kMessageMap, message, wParam, lParam, result) ||
                       CDialog::OnWndMsg(message, wParam, lParam, result);
  // No report can be handled once the window is gone: the copies whose send
  // timed out without a handler go with it.
  if (message == WM_NCDESTROY && !m_session.Running()) m_reports.ReleaseUnhandled();
  return handled;
}

void CMarlinDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_DEVICE_LIST, m_list);
  DDX_Text(dx, IDC_HIDDEN_EDIT, m_editText);
}

BOOL CMarlinDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  char aboutText[64] = "";
  LoadStringA(ResourceInstance(), IDS_ABOUTBOX, aboutText, sizeof aboutText);
  HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE);
  // Without a system menu or a text, neither the separator nor the item is added.
  if (systemMenu != nullptr && aboutText[0] != '\0') {
    AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, aboutText);
  }

  Send(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  Send(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  m_menu.LoadMenu(IDR_MAIN_MENU);
  CreateBars();

  m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES);
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    m_list.InsertColumn(i, kColumns[i].heading, LVCFMT_CENTER, kColumns[i].width);

  m_scanState = kScanIdle;
  UpdateStatus();

  // Comes before StartScan, which hands the session a pointer to m_filter.
  StoreFilterSettings(m_filter, DefaultFilterSettings());
  ShowItem(IDC_HIDDEN_LIST, SW_HIDE);
  m_firstAdapterChoice = 1;

  // Entries are dropped while the log is closed, so it opens before the first scan can write any.
  OpenLog();
  StartScan();
  return TRUE;
}

// The tool bar and the status bar get room of their own: the window grows by
// their heights and its controls move down below the tool bar, so the list,
// "Refresh" and the note line stay uncovered and the status shows.
void CMarlinDlg::CreateBars() {
  const RECT client = ClientRect();
  const int width = client.right - client.left;

  m_toolBar.CreateEx(*this, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS,
                     WS_CHILD | WS_VISIBLE | CCS_TOP | CCS_NORESIZE | CCS_NODIVIDER,
                     kToolBarId);
  m_toolBar.LoadToolBar(IDR_MAIN_MENU);  // the program carries no tool-bar resource

  m_statusBar.Create(*this, WS_CHILD | WS_VISIBLE | CCS_BOTTOM, kStatusBarId);
  RECT statusRect{};
  GetWindowRect(m_statusBar.m_hWnd, &statusRect);
  const int statusHeight = statusRect.bottom - statusRect.top;

  // SWP_NOZORDER below keeps the sibling order unchanged, so the walk meets each control once
  // while moving them.
  for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == m_toolBar.m_hWnd || child == m_statusBar.m_hWnd) continue;
    RECT r{};
    GetWindowRect(child, &r);
    // GetWindowRect gives screen coordinates, but a child is placed in its parent's client
    // coordinates. A control at client top 10 moves to 30.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(child, nullptr, r.left, r.top + kToolBarHeight, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT frame{};
  GetWindowRect(m_hWnd, &frame);
  // With a status bar 22 high, a window 300 high becomes 342. Its width stays, so the client width
  // taken at the start still holds for the bars.
  SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left,
               frame.bottom - frame.top + kToolBarHeight + statusHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  m_toolBar.Move(0, 0, width, kToolBarHeight);
  m_statusBar.Send(WM_SIZE);  // it settles at the bottom edge by itself
  // One fifth and four fifths, rounded down: a width of 403 gives 80 and 322.
  m_statusBar.SetPaneWidths({width / 5, 4 * width / 5});
  m_statusBar.SetPaneText(0, "");
  m_statusBar.SetPaneText(1, "");
}

void CMarlinDlg::UpdateStatus() {
  const bool idle = m_scanState == kScanIdle;
  for (const ScanCommand& c : kScanCommands) {
    // While scanning, idle is false: Stop (false == false) is enabled and the other three (true ==
    // false) are grayed.
    const bool enable = c.enabledWhenIdle == idle;
    // Items are found by position, so a change to the menu's layout must be carried over to
    // kScanCommands. Without the popup, the tool-bar button is still set.
    if (HMENU popup = m_menu.GetSubMenu(c.popup))
      ::EnableMenuItem(popup, static_cast<UINT>(c.item),
                       MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
    m_toolBar.EnableButton(c.id, enable);
  }
  m_statusBar.SetPaneText(0, kStatusTexts[idle ? 0 : 1]);
}

LRESULT CMarlinDlg::OnSysCommand(WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  // Windows uses the low four bits of a system command itself, so they are masked off before
  // comparing.
  if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
    // Counted in m_gate while the box is open: a close arriving then is put off, and the run's
    // destructor posts it again.
    ModalRun run(*this);
    CAboutDlg about;
    about.DoModal();
  } else {
    Default();
  }
  return 0;
}

LRESULT CMarlinDlg::OnPaint(WPARAM wParam, LPARAM lParam) {
  (void)wParam;
  (void)lParam;
  if (!IsIconic(m_hWnd)) {
    Default();
    return 0;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  Send(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const RECT r = ClientRect();
  // A client area 37 wide with a 32-pixel icon gives x = (37 - 32 + 1) / 2 = 3, leaving 2 on the
  // right.
  const IconPosition at = MinimisedIconPosition(r.right - r.left, r.bottom - r.top,
                                                GetSystemMetrics(SM_CXICON),
                                                GetSystemMetrics(SM_CYICON));
  DrawIcon(dc, at.x, at.y, m_hIcon);
  EndPaint(m_hWnd, &ps);
  return 0;
}

// Not calling CDialog::OnOK is what keeps Enter from ending the dialog past BeginWayOut and
// ShutDown.
void CMarlinDlg::OnOK() {}

}  // namespace quillan
