#include "listen_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace quillan::serve {

bool ParseListenAddress(const std::string& text, ListenAddress& out, std::string& error) {
  out = {};
  error = "'" + text + "' is not ADDRESS:PORT (127.0.0.1:10380, [::1]:10380)";
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  const bool bracketed = host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  int value = 0;
  const auto [end, fault] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || fault != std::errc() || end != port.data() + port.size() || value < 0 ||
      value > 65535)
    return false;
  unsigned char address[16];
  if (!bracketed && inet_pton(AF_INET, host.c_str(), address) == 1) {
    out.loopback = address[0] == 127;
  } else if (bracketed && inet_pton(AF_INET6, host.c_str(), address) == 1) {
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    out.loopback = std::memcmp(address, kLoopback6, 16) == 0;
  } else {
    return false;
  }
  out.host = host;
  out.port = value;
  error.clear();
  return true;
}

}  // namespace quillan::serve
