#include <cstdio>

#include "commands.h"
#include "messages.h"
#include "usage_text.h"

namespace quillan::cli {

int Main(int argc, const char* const* argv) {
  CommandLine line;
  std::string error, command;
  if (!ParseCommandLine(argc, argv, line, error, command)) {
    PrintMessage(error + "; " + UsageHint(command));
    return kExitUsage;
  }
  switch (line.command) {
    case CommandLine::Command::kHelp:
      if (line.helpFor.empty()) {
        std::fputs(kVersionLine, stdout);
        std::fputs(UsageText().c_str(), stdout);
      } else {
        std::fputs(CommandHelp(line.helpFor).c_str(), stdout);
      }
      return kExitOk;
    case CommandLine::Command::kVersion:
      std::printf("quillan %s\n", kVersion);
      return kExitOk;
    case CommandLine::Command::kScan:
      return RunScan(line.scan);
    case CommandLine::Command::kRead:
      return RunRead(line.read);
    case CommandLine::Command::kIdentify:
      return RunIdentify(line.macs);
    case CommandLine::Command::kWatch:
      return RunWatch(line.watch);
    case CommandLine::Command::kInventory:
      return RunInventory(line.reader);
    case CommandLine::Command::kEvents:
      return RunEvents(line.reader);
    case CommandLine::Command::kServe:
      return RunServe(line.serve);
    case CommandLine::Command::kHistory:
      return RunHistory(line.reader, line.macs.front());
    case CommandLine::Command::kSensors:
      return RunSensors(line.reader);
    case CommandLine::Command::kNotify:
      return RunNotify(line.notify);
  }
  return kExitUsage;
}

}  // namespace quillan::cli
