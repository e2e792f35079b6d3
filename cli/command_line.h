// The front end's command line: which command, with which options.
#pragma once

#include <string>
#include <vector>

#include "live_capture.h"

namespace quillan::cli {

struct ScanOptions {
  std::vector<std::string> interfaces;  // empty: choose them automatically
  double seconds = 0;                    // 0: until a stop signal
  bool json = false;
  std::string logPath;                   // empty: no activity log
  bool everyFrame = false;               // decode every frame without a log
  int bufferMiB = kDefaultBufferMiB;     // capture buffer per adapter
};

struct ReadOptions {
  std::string file;
  bool devices = false;
  bool json = false;
};

struct CommandLine {
  enum class Command { kHelp, kScan, kRead, kIdentify };
  Command command = Command::kHelp;
  ScanOptions scan;
  ReadOptions read;
  std::vector<std::string> macs;
};

// Fills `out` from argv. On wrong usage returns false with `error` naming the
// fault (unknown option, missing or bad argument).
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out,
                      std::string& error);

extern const char kUsage[];

}  // namespace quillan::cli
