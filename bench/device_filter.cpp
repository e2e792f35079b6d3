// Prints the kernel filter that `quillan scan` installs without a log, so
// that the live benchmark can give other capture programs the very same.
// `--fixed-offsets` prints the filter of a host that reads no VLAN tags.
#include <cstdio>
#include <cstring>

#include "kernel_filter.h"

int main(int argc, char** argv) {
  const bool fixed = argc > 1 && std::strcmp(argv[1], "--fixed-offsets") == 0;
  std::puts(quillan::DeviceFrameFilter(fixed ? quillan::TagReading::kFixedOffsets
                                             : quillan::TagReading::kVlanTags)
                .c_str());
  return 0;
}
