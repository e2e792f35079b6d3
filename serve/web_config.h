// The web configuration file, in the convention of Prometheus' exporters:
//
//   tls_server_config:
//     cert_file: /etc/quillan/web.crt
//     key_file: /etc/quillan/web.key
//   basic_auth_users:
//     alice: $2y$10$...        (a bcrypt hash, never a password)
//
// Read as YAML by yaml-cpp, as the notifier's file is; an unknown key, a
// key twice or a value of the wrong shape is refused with its line, rather
// than read in some other way.
#pragma once

#include <map>
#include <string>

namespace quillan::serve {

struct WebConfig {
  std::string certFile;
  std::string keyFile;
  std::map<std::string, std::string> users;  // name -> bcrypt hash
  bool Tls() const { return !certFile.empty(); }
};

// Parses the text of a web configuration file. False with `error` naming
// the line and the fault.
bool ParseWebConfig(const std::string& text, WebConfig& out, std::string& error);

// Reads and parses the file at `path`.
bool LoadWebConfig(const std::string& path, WebConfig& out, std::string& error);

}  // namespace quillan::serve
