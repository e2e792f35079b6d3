// UTF-8 as every writer of stored values checks it: names come from the
// network, an operator or another watcher of a shared inventory, and may
// hold any byte.
#pragma once

#include <string>

namespace quillan::text {

// The length of the well-formed UTF-8 sequence of two to four bytes at `p`,
// or 0 (an ASCII byte, a stray or cut sequence, an overlong form, a
// surrogate, a code point past U+10FFFF). Reads no further than the first
// byte that is no continuation, such as the NUL that ends a C string.
int Utf8SequenceLength(const unsigned char* p);

// `text` with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD.
std::string ValidUtf8(const std::string& text);

// True when `text` is well-formed UTF-8 and holds no NUL: what a parameter
// must be before it reaches a store (libpq cuts a text at NUL).
bool WellFormedText(const std::string& text);

}  // namespace quillan::text
