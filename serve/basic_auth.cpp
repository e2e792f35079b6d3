#include "basic_auth.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <memory>

namespace quillan::serve {
namespace {

// A valid hash of a password nobody has, checked in place of a user that
// does not exist.
constexpr char kStandInHash[] = "$2b$10$abcdefghijklmnopqrstuu4T826PRnz0Hu6YlprUuxkZxOOj5Fw5S";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool DecodeBase64(const std::string& in, std::string& out) {
  out.clear();
  unsigned bits = 0;
  int count = 0;
  std::size_t i = 0;
  for (; i < in.size() && in[i] != '='; ++i) {
    const int v = Base64Value(in[i]);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  for (; i < in.size(); ++i)
    if (in[i] != '=') return false;
  return true;
}

}  // namespace

bool BcryptMatches(const std::string& password, const std::string& hash) {
  auto data = std::make_unique<crypt_data>();
  const char* result = crypt_r(password.c_str(), hash.c_str(), data.get());
  if (result == nullptr || result[0] == '*') return false;
  const std::string computed(result);
  const bool match = computed.size() == hash.size() &&
                     CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
  OPENSSL_cleanse(data.get(), sizeof *data);
  return match;
}

bool BasicAuth::Allows(const std::string& authorization) const {
  constexpr char kScheme[] = "Basic ";
  if (authorization.compare(0, sizeof kScheme - 1, kScheme) != 0) return false;
  std::string decoded;
  if (!DecodeBase64(authorization.substr(sizeof kScheme - 1), decoded)) return false;
  const auto colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  const std::string user = decoded.substr(0, colon);
  const std::string password = decoded.substr(colon + 1);
  OPENSSL_cleanse(decoded.data(), decoded.size());
  const auto found = users_.find(user);
  const bool known = found != users_.end();
  const bool match = BcryptMatches(password, known ? found->second : kStandInHash);
  return known && match;
}

}  // namespace quillan::serve
