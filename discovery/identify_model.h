// Naming a device's model from its MAC text.
#pragma once

namespace quillan {

// Model text for a MAC text in the record's form ("02:5C:B1:20:05:00"), from
// the ordered rule table; "UNKNOWN" when no rule matches. Pure: no state.
// `macText` must be a NUL-terminated text; it is never read past its end.
const char* IdentifyModel(const char* macText);

// The suffix value: digits at text positions 12, 13, 15 and 16 (fifth and
// sixth octet), '0'-'9' and 'A'-'F' counting, every other character 0.
unsigned SuffixValue(const char* macText);

}  // namespace quillan
