// Messages and exit codes of the front end.
#pragma once

#include <string>

namespace quillan::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a message names the cause
inline constexpr int kExitUsage = 2;

// "quillan: TEXT" and a line end on standard error.
void PrintMessage(const std::string& text);

// PrintMessage, then kExitFailure.
int Fail(const std::string& text);

// The system's text for an errno value.
std::string ErrorText(int errnoValue);

}  // namespace quillan::cli
