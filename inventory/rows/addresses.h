// MAC and IPv4 addresses as numbers, and their text: the one MAC parser of
// the program. The stored form ("02:5C:B1:12:34:56") is read for every row
// a watcher starts from, by hand rather than through sscanf; the capture
// path gives the rules numbers and never comes here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quillan::inventory {

// The record's form only: six pairs joined by ':'. False on any other text.
bool MacKey(const char* text, std::uint64_t& key);
// Also the forms people type: six pairs joined all by '-', or twelve digits
// without separators.
bool TypedMacKey(const char* text, std::uint64_t& key);
// "02:5C:B1:12:34:56", upper case.
std::string MacText(std::uint64_t key);
void MacText(std::uint64_t key, char (&out)[18]);

bool Ipv4Value(const char* text, std::uint32_t& value);
std::string Ipv4Text(std::uint32_t value);

// The shortest text (RFC 5952): lower case, the longest run of zero groups
// as "::".
std::string Ipv6Text(const std::array<std::uint8_t, 16>& address);

}  // namespace quillan::inventory
