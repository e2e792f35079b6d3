// The help texts, written from the declaration of the commands and options
// (command_line.cpp) so that they always say what the parser takes.
#pragma once

#include <string>

namespace quillan::cli {

// Every command's synopsis and what it does.
std::string UsageText();

// One command's synopsis, what it does and its options, each with its help;
// empty for a command that does not exist.
std::string CommandHelp(const std::string& command);

// What follows the message of a usage error: where the right usage is told.
std::string UsageHint(const std::string& command);

}  // namespace quillan::cli
