// The bash completion of the front end, written from the command line
// parser's own tables so that it offers exactly what the parser takes.
#pragma once

#include <string>

namespace quillan::cli {

std::string BashCompletionScript();

}  // namespace quillan::cli
