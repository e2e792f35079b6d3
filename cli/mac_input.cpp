#include "mac_input.h"

#include "addresses.h"

namespace quillan::cli {

bool NormalizeMac(const char* input, char (&out)[kMacTextLength + 1]) {
  std::uint64_t key = 0;
  if (!inventory::TypedMacKey(input, key)) return false;
  inventory::MacText(key, out);
  return true;
}

}  // namespace quillan::cli
