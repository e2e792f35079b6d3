// Carried in place of Quillan.exe by launcher files built from a tree without
// the discovery program, so that the launcher can still be assembled and run.
#include <windows.h>

int main() {
  MessageBoxW(nullptr,
              L"This launcher was built without the Quillan discovery program and carries "
              L"this placeholder instead.",
              L"Quillan placeholder", MB_OK | MB_ICONINFORMATION);
  return 1;
}
