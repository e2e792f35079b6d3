// The front end's commands; each returns the process's exit code.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"

namespace quillan::cli {

// Parses the command line and runs the command.
int Main(int argc, const char* const* argv);

int RunScan(const ScanOptions& options);
int RunRead(const ReadOptions& options);
int RunWatch(const WatchOptions& options);
int RunInventory(const ReaderOptions& options);
int RunEvents(const ReaderOptions& options);
int RunIdentify(const std::vector<std::string>& macs);
int RunServe(const serve::ServeOptions& options);
int RunHistory(const ReaderOptions& options, const std::string& mac);
int RunSensors(const ReaderOptions& options);
int RunNotify(const NotifyOptions& options);

}  // namespace quillan::cli
