#include "messages.h"

#include <cstdio>
#include <cstring>

namespace quillan::cli {

void PrintMessage(const std::string& text) {
  std::fprintf(stderr, "quillan: %s\n", text.c_str());
}

int Fail(const std::string& text) {
  PrintMessage(text);
  return kExitFailure;
}

std::string ErrorText(int errnoValue) { return std::strerror(errnoValue); }

}  // namespace quillan::cli
