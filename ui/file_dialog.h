// The system's file-open or file-save dialog.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <string>

namespace quillan {

class CFileDialog {
 public:
  // `filter` has the form "Name|pattern|Name|pattern||"; null or empty for
  // none. `fileName` is the initial name shown, `defaultExtension` may be
  // null. `flags` are OFN_* flags; the Explorer style is always asked for.
  CFileDialog(bool open, const char* defaultExtension, const char* fileName,
              DWORD flags, const char* filter, HWND owner);

  // IDOK when the user chose a file, IDCANCEL otherwise.
  INT_PTR DoModal();
  // The path the dialog reports: the chosen file, or after a cancel the
  // initial name.
  std::string GetPathName() const { return m_path; }

  // The system's form of a filter: each '|' becomes a NUL.
  static std::string ConvertFilter(const char* filter);

 private:
  bool m_open;
  std::string m_defaultExtension;
  bool m_hasDefaultExtension;
  std::string m_filter;
  DWORD m_flags;
  HWND m_owner;
  std::string m_path;
};

}  // namespace quillan
