// The ordered model table. First matching rule wins.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillan {

struct ModelRule {
  const char* prefixes[4];      // one to four, unused ones null
  std::uint8_t compareLength;   // characters compared: 11, 13 or 14
  std::uint16_t suffixLow;      // inclusive range of the suffix value
  std::uint16_t suffixHigh;
  const char* model;
};

extern const ModelRule kModelRules[];
extern const std::size_t kModelRuleCount;

}  // namespace quillan
