// HTTP basic authentication against the web configuration's bcrypt hashes.
#pragma once

#include <map>
#include <string>

namespace quillan::serve {

class BasicAuth {
 public:
  explicit BasicAuth(std::map<std::string, std::string> users) : users_(std::move(users)) {}

  // True when the Authorization header's value names a user and its
  // password. An unknown user costs a bcrypt check as a known one does, so
  // that the time of the answer does not tell which names exist.
  bool Allows(const std::string& authorization) const;

 private:
  std::map<std::string, std::string> users_;
};

// True when `password` matches the bcrypt `hash` ($2a$, $2b$, $2y$).
bool BcryptMatches(const std::string& password, const std::string& hash);

}  // namespace quillan::serve
