// The front end's command line: which command, with which options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inventory_lines.h"
#include "live_capture.h"
#include "reader_queries.h"
#include "serve_options.h"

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

inline constexpr char kDefaultInventory[] = "/var/lib/quillan/inventory.db";

inline constexpr std::int64_t kDefaultSpoolLimitMiB = 100;

struct WatchOptions {
  std::vector<std::string> interfaces;  // empty: choose them automatically
  std::string db = kDefaultInventory;
  std::string sensor;                   // empty: the host's name
  bool json = false;
  std::string program;                  // --exec; empty: none
  std::int64_t quietAfterMs = 60 * 60 * 1000;
  int bufferMiB = kDefaultBufferMiB;
  std::string spool;                    // empty: one in the state directory
  std::int64_t spoolLimitMiB = 0;       // 0: not given, kDefaultSpoolLimitMiB
};

// `inventory`, `events`, `history` and `sensors`.
struct ReaderOptions {
  std::string db = kDefaultInventory;
  RowFormat format = RowFormat::kText;
  std::int64_t since = 0;  // ms since the epoch; 0: everything
  std::string sensor;      // empty: every sensor
  inventory::DeviceFilter devices;           // `inventory`'s filters
  std::optional<inventory::EventKind> kind;  // `events`: only this kind
  std::optional<std::int64_t> vlan;          // `events`: only this VLAN
};

// `notify`.
struct NotifyOptions {
  std::string db = kDefaultInventory;
  std::string config;       // the YAML file; required
  std::string testChannel;  // --test: send a test message there and end
  bool status = false;      // --status: the deliveries per channel, and end
};

struct CommandLine {
  enum class Command {
    kHelp, kVersion, kScan, kRead, kIdentify, kWatch, kInventory, kEvents, kServe, kHistory,
    kSensors, kNotify
  };
  Command command = Command::kHelp;
  std::string helpFor;  // kHelp: the command whose help is asked; empty: all
  ScanOptions scan;
  ReadOptions read;
  WatchOptions watch;
  ReaderOptions reader;
  NotifyOptions notify;
  serve::ServeOptions serve{kDefaultInventory, serve::kDefaultListen, "", {}};
  std::vector<std::string> macs;  // identify's; history's one
};

// Fills `out` from argv. On wrong usage returns false with `error` naming the
// fault (unknown option, missing or bad argument) and `command` naming the
// command it was given to (empty when there was none).
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error,
                      std::string& command);

extern const char kVersion[];
// "quillan VERSION: ..." and a line end: the first line of the help text.
extern const char kVersionLine[];

// The declaration of the commands and their options, which the parser, the
// help texts, the shell completion and the manual page's test all read.
struct AcceptedOption {
  const char* command;  // the command it belongs to; null: taken anywhere
  const char* name;
  bool takesValue;
  const char* value;  // the value's name in the usage ("NAME"); null: none
  bool repeatable;
  int group;          // nonzero: excludes the command's others of its group
  const char* help;   // lines of help, each ended by "\n"
};
std::vector<AcceptedOption> AcceptedOptions();

struct DeclaredCommand {
  const char* name;
  const char* operands;  // as the usage shows them ("FILE"); empty: none
  const char* summary;   // lines of help, each ended by "\n"
};
std::vector<DeclaredCommand> DeclaredCommands();
std::vector<const char*> CommandNames();

}  // namespace quillan::cli
