// MAC addresses as people type them.
#pragma once

#include "packet_summary.h"

namespace quillan::cli {

// Accepts six hexadecimal pairs in either case, joined all by ':' or all by
// '-', or twelve hexadecimal digits without separators, and writes the
// record's form (upper case, colons) into `out`. False for any other text.
bool NormalizeMac(const char* input, char (&out)[kMacTextLength + 1]);

}  // namespace quillan::cli
