// HTTP basic authentication against the web configuration's bcrypt hashes.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace quillan::serve {

class BasicAuth {
 public:
  explicit BasicAuth(std::map<std::string, std::string> users);

  // True when the Authorization header's value names a user and its
  // password. An unknown user costs a bcrypt check at the users' dearest
  // cost, so that the time of the answer does not tell which names exist. A header
  // that passed is remembered for a few minutes (as a keyed hash, never the
  // password), so that a page and its style sheet do not cost a bcrypt
  // check each.
  bool Allows(const std::string& authorization);
  // Whether the header passed a moment ago: Allows() without the bcrypt
  // check, cheap enough for the network's own thread.
  bool Remembered(const std::string& authorization);

 private:
  std::string Fingerprint(const std::string& authorization) const;

  std::map<std::string, std::string> users_;
  std::string standIn_;
  unsigned char key_[32];
  std::mutex lock_;
  std::map<std::string, std::chrono::steady_clock::time_point> passed_;  // fingerprint -> until
};

// True when `password` matches the bcrypt `hash` ($2a$, $2b$, $2y$).
bool BcryptMatches(const std::string& password, const std::string& hash);

}  // namespace quillan::serve
