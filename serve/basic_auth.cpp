#include "basic_auth.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace quillan::serve {
namespace {

constexpr auto kRemembered = std::chrono::minutes(5);
constexpr std::size_t kMaxRemembered = 256;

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

BasicAuth::BasicAuth(std::map<std::string, std::string> users) : users_(std::move(users)) {
  if (RAND_bytes(key_, sizeof key_) != 1) throw std::runtime_error("no random bytes for a key");
}

std::string BasicAuth::Fingerprint(const std::string& authorization) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char*>(authorization.data()),
       authorization.size(), mac, &length);
  return std::string(reinterpret_cast<const char*>(mac), length);
}

bool BasicAuth::Allows(const std::string& authorization) {
  const std::string fingerprint = Fingerprint(authorization);
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = passed_.find(fingerprint);
    if (found != passed_.end() && found->second > now) return true;
  }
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
  if (!known || !match) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (passed_.size() >= kMaxRemembered) passed_.clear();
  passed_[fingerprint] = now + kRemembered;
  return true;
}

}  // namespace quillan::serve
