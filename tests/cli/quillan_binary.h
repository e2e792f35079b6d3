// The front end under test: the binary this build made.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

namespace quillan::test {

inline std::vector<std::string> QuillanCommand(std::vector<std::string> args) {
  args.insert(args.begin(), QUILLAN_BINARY);
  return args;
}

inline ProcessResult RunQuillan(std::vector<std::string> args,
                                ChildOptions options = {}) {
  return RunProcess(QuillanCommand(std::move(args)), options);
}

}  // namespace quillan::test
