// X-Quillan-Signature: the body's HMAC-SHA256 under a shared secret, so
// that a receiver can tell our deliveries from forged ones.
#pragma once

#include <string>

namespace quillan::notify {

// "sha256=" and the MAC in lower-case hex.
std::string BodySignature(const std::string& secret, const std::string& body);

}  // namespace quillan::notify
