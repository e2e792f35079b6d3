#include "basic_auth.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace quillan::serve {
namespace {

constexpr auto kRemembered = std::chrono::minutes(5);
constexpr std::size_t kMaxRemembered = 256;

// The cost of a bcrypt hash ("$2b$12$..." -> 12); 0 when it has none.
unsigned long CostOf(const std::string& hash) {
  if (hash.size() < 7 || hash[0] != '$' || hash[3] != '$' || hash[6] != '$') return 0;
  const std::string digits = hash.substr(4, 2);
  // Digits only, so std::stoul can neither throw nor take a sign.
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoul(digits);
}

// A hash of a random password at the dearest cost among the users', checked
// in place of a user that does not exist: a wrong name costs what a wrong
// password of the slowest user costs.
std::string StandInHash(const std::map<std::string, std::string>& users) {
  unsigned long cost = 0;
  for (const auto& [user, hash] : users) cost = std::max(cost, CostOf(hash));
  // With no users, or none with a readable cost, the maximum is still 0 and 10 is used.
  if (cost < 4 || cost > 31) cost = 10;  // bcrypt's own bounds
  unsigned char secret[18];
  if (RAND_bytes(secret, sizeof secret) != 1) throw std::runtime_error("no random bytes");
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt, sizeof salt) == nullptr)
    throw std::runtime_error("cannot make a bcrypt salt");
  std::string password;
  // Letters only: a zero byte would end the password early at c_str().
  for (unsigned char c : secret) password += static_cast<char>('a' + c % 26);
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), salt, data.get());
  if (hash == nullptr || hash[0] == '*') throw std::runtime_error("cannot make a bcrypt hash");
  // Copied before the cleanse, because crypt_r's result points into `data`.
  std::string out = hash;
  OPENSSL_cleanse(data.get(), sizeof *data);
  OPENSSL_cleanse(password.data(), password.size());
  return out;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Gathers six bits a character and emits a byte once eight are there. "YTo=" gives 24, 19, 40:
// after 'T' 12 bits yield 'a' and leave 4, after 'o' 10 yield ':' and the last 2 are dropped.
// Missing padding is accepted, but nothing except '=' may follow the first '='.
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
  // The stored hash doubles as the setting: crypt_r takes the salt and cost from it.
  const char* result = crypt_r(password.c_str(), hash.c_str(), data.get());
  if (result == nullptr || result[0] == '*') return false;
  const std::string computed(result);
  const bool match = computed.size() == hash.size() &&
                     CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
  OPENSSL_cleanse(data.get(), sizeof *data);
  return match;
}

// StandInHash reads users_, so users_ must stay declared before standIn_.
BasicAuth::BasicAuth(std::map<std::string, std::string> users)
    : users_(std::move(users)), standIn_(StandInHash(users_)) {
  if (RAND_bytes(key_, sizeof key_) != 1) throw std::runtime_error("no random bytes for a key");
}

std::string BasicAuth::Fingerprint(const std::string& authorization) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char*>(authorization.data()),
       authorization.size(), mac, &length);
  return std::string(reinterpret_cast<const char*>(mac), length);
}

bool BasicAuth::Remembered(const std::string& authorization) {
  const std::string fingerprint = Fingerprint(authorization);
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = passed_.find(fingerprint);
  // A hit does not extend the expiry, and an expired entry stays until it is overwritten or the
  // map is cleared.
  return found != passed_.end() && found->second > std::chrono::steady_clock::now();
}

bool BasicAuth::Allows(const std::string& authorization) {
  if (Remembered(authorization)) return true;
  const std::string fingerprint = Fingerprint(authorization);
  const auto now = std::chrono::steady_clock::now();
  constexpr char kScheme[] = "Basic ";
  if (authorization.compare(0, sizeof kScheme - 1, kScheme) != 0) return false;
  std::string decoded;
  if (!DecodeBase64(authorization.substr(sizeof kScheme - 1), decoded)) return false;
  // The first colon splits, so "ann:a:b" is user "ann" with password "a:b".
  const auto colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  const std::string user = decoded.substr(0, colon);
  const std::string password = decoded.substr(colon + 1);
  OPENSSL_cleanse(decoded.data(), decoded.size());
  const auto found = users_.find(user);
  const bool known = found != users_.end();
  // Runs before `known` is tested; returning earlier for an unknown name would show in the
  // response time.
  const bool match = BcryptMatches(password, known ? found->second : standIn_);
  if (!known || !match) return false;
  std::lock_guard<std::mutex> hold(lock_);
  // Bounds the map at 256 entries; those dropped only cost another bcrypt check.
  if (passed_.size() >= kMaxRemembered) passed_.clear();
  passed_[fingerprint] = now + kRemembered;
  return true;
}

}  // namespace quillan::serve
