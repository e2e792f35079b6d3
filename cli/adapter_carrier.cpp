#include "adapter_carrier.h"

#include <fstream>

namespace quillan::cli {

Carrier ReadCarrier(const std::string& adapter) {
  // A Linux adapter's name is 1 to 15 bytes without '/'; anything else would
  // name another file.
  if (adapter.empty() || adapter.size() > 15 || adapter == "." || adapter == ".." ||
      adapter.find('/') != std::string::npos)
    return Carrier::kUnknown;
  std::ifstream in("/sys/class/net/" + adapter + "/carrier");
  char value = 0;
  if (!(in >> value)) return Carrier::kUnknown;  // EINVAL while the adapter is down
  return value == '1' ? Carrier::kUp : value == '0' ? Carrier::kDown : Carrier::kUnknown;
}

}  // namespace quillan::cli
