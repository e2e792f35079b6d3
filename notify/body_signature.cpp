/*
 * Computes a keyed HMAC-SHA256 over the exact body bytes and writes it as prefixed hex text.
 */
#include "body_signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace quillan::notify {

std::string BodySignature(const std::string& secret, const std::string& body) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(body.data()), body.size(), mac, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string out = "sha256=";
  for (unsigned int i = 0; i < length; ++i) {
    // The high four bits go first, so byte 0xA7 becomes "a7" and the 32-byte MAC gives 64 digits.
    out += kHex[mac[i] >> 4];
    out += kHex[mac[i] & 0x0F];
  }
  return out;
}

}  // namespace quillan::notify
