// Allocation-free writers of the record's texts. Each writes a NUL-terminated
// text into a field of the given size; the field sizes of the record are
// large enough for every text these produce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillan::text {

// "%02X:%02X:%02X:%02X:%02X:%02X" of six bytes: 17 characters and a NUL.
void WriteMac(char* out, const std::uint8_t* bytes);

// "%d.%d.%d.%d" of four bytes in frame order: at most 15 characters and a NUL.
void WriteIpv4(char* out, const std::uint8_t* bytes);

// "%u" of a value: at most 9 digits and a NUL (larger values are clamped to
// 999999999).
void WriteDecimal(char* out, std::uint32_t value);

// Copies a constant text with its NUL. Inline, so that a copy of known size
// becomes a few stores rather than a library call.
inline void WriteText(char* out, const char* text, std::size_t lengthWithNul) {
  std::memcpy(out, text, lengthWithNul);
}

template <std::size_t N>
void WriteText(char* out, const char (&text)[N]) {
  WriteText(out, text, N);
}

}  // namespace quillan::text
