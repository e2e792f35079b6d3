// Where the server listens: "ADDRESS:PORT" with a numeric IPv4 address or
// a bracketed IPv6 one ("[::1]:10380"); port 0 takes any free port. Names are not taken: what a name
// resolves to can change, and whether it is the loopback must be certain.
#pragma once

#include <string>

namespace quillan::serve {

// Not in IANA's registry (10322-10438 are unassigned there) and outside
// the 9100-10000 block that Prometheus' list of exporter ports fills.
inline constexpr int kDefaultPort = 10380;
inline constexpr char kDefaultListen[] = "127.0.0.1:10380";

struct ListenAddress {
  std::string host;  // as the socket layer takes it, without brackets
  int port = 0;
  bool loopback = false;
};

// False with `error` naming the fault.
bool ParseListenAddress(const std::string& text, ListenAddress& out, std::string& error);

}  // namespace quillan::serve
