// The names a server on the loopback answers to. A page on another site
// can have its own name resolve to 127.0.0.1 (DNS rebinding) and then read
// what the server shows as a page of that site; its requests carry that
// site's name in `Host`, which is how they are told apart.
#pragma once

#include <string>
#include <vector>

#include "listen_address.h"

namespace quillan::serve {

class HostNames {
 public:
  // `localhost` and the listen address, with `more` (`--web-host`); on
  // another address than the loopback, any name (users and TLS guard it).
  HostNames(const ListenAddress& address, std::vector<std::string> more);
  // `host`: the header's value, with or without a port; empty (a request
  // without one, as HTTP/1.0 allows) is let through.
  bool Allows(const std::string& host) const;

 private:
  bool any_;
  std::vector<std::string> names_;  // lower case
};

// A name `--web-host` takes: letters, digits, '-' and '.', as DNS has them.
bool ValidHostName(const std::string& name);

}  // namespace quillan::serve
