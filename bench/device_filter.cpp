// Prints the kernel filter that `quillan scan` installs without a log, so
// that the live benchmark can give other capture programs the very same.
#include <cstdio>

#include "kernel_filter.h"

int main() {
  std::puts(quillan::DeviceFrameFilter().c_str());
  return 0;
}
