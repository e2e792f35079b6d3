// Test programs under Wine write their output unbuffered: a program that
// ends abnormally still shows how far it got, and one that shows nothing at
// all never reached main (in-netns.sh tells the two apart by that).
#include <cstdio>

namespace {
[[maybe_unused]] const int kUnbuffered = [] {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return 0;
}();
}  // namespace
