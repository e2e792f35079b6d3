#include <windows.h>

#include "library_search.h"
#include "marlin_app.h"

namespace {
// The one application object, built before WinMain runs.
quillan::CMarlinApp theApp;
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  quillan::RestrictLibrarySearchToSystemDirectory();
  return theApp.Run();
}
