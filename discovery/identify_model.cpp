#include "identify_model.h"

#include <cstring>

#include "model_rules.h"

namespace quillan {
namespace {

unsigned HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

// Compares `length` characters; a text that ends earlier never matches, and
// is not read past its terminator.
bool StartsWith(const char* text, const char* prefix, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != prefix[i]) return false;  // also stops at text's NUL
  }
  return true;
}

bool Matches(const ModelRule& rule, const char* mac, unsigned suffix) {
  if (suffix < rule.suffixLow || suffix > rule.suffixHigh) return false;
  for (const char* prefix : rule.prefixes) {
    if (prefix != nullptr && StartsWith(mac, prefix, rule.compareLength))
      return true;
  }
  return false;
}

}  // namespace

unsigned SuffixValue(const char* mac) {
  // Positions 12..16 exist only in a text of at least 17 characters.
  if (std::strlen(mac) < 17) return 0;
  return HexDigit(mac[12]) * 4096 + HexDigit(mac[13]) * 256 +
         HexDigit(mac[15]) * 16 + HexDigit(mac[16]);
}

const char* IdentifyModel(const char* mac) {
  const unsigned suffix = SuffixValue(mac);
  for (std::size_t i = 0; i < kModelRuleCount; ++i) {
    if (Matches(kModelRules[i], mac, suffix)) return kModelRules[i].model;
  }
  return "UNKNOWN";
}

}  // namespace quillan
