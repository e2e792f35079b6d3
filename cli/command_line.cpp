#include "command_line.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "time_input.h"

namespace quillan::cli {

static_assert(kDefaultBufferMiB == 8, "the usage text names the default buffer");

// The project's version, which the build passes in.
const char kVersion[] = QUILLAN_VERSION;

const char kVersionLine[] =
    "quillan " QUILLAN_VERSION ": finds the maker's network devices, passively\n";

const char kUsage[] =
    "Usage: quillan scan [-i NAME]... [--seconds N] [--json] [--log FILE]\n"
    "                    [--every-frame] [--buffer MIB]\n"
    "       quillan read FILE [--devices] [--json]\n"
    "       quillan identify MAC...\n"
    "       quillan watch [-i NAME]... [--db PATH|CONNINFO] [--sensor NAME] [--json]\n"
    "                     [--exec PROGRAM] [--quiet-after DURATION] [--buffer MIB]\n"
    "                     [--spool PATH] [--spool-limit MIB]\n"
    "       quillan inventory [--db PATH] [--json|--csv] [--since TIME] [--sensor NAME]\n"
    "       quillan events [--db PATH] [--json] [--since TIME] [--sensor NAME]\n"
    "       quillan --help | --version\n"
    "\n"
    "scan      listen passively and print each device once: MAC, model, IP\n"
    "          -i NAME      capture on this adapter (repeatable); without it,\n"
    "                       every adapter that is up and carries Ethernet\n"
    "          --seconds N  stop after N seconds (otherwise Ctrl-C or SIGTERM)\n"
    "          --json       one JSON object a line: mac, model, ip, interface,\n"
    "                       time (when it was found, RFC 3339 UTC)\n"
    "          --log FILE   append the activity log to FILE; every frame is\n"
    "                       decoded (without it the kernel passes only frames\n"
    "                       from the maker's devices that carry an address)\n"
    "          --every-frame\n"
    "                       decode every frame, also without a log\n"
    "          --buffer MIB capture buffer per adapter in MiB (default 8)\n"
    "read      list the frames of a capture file: number, protocol, source IP\n"
    "          --devices    print the devices a scan would report instead\n"
    "          --json       one JSON object a line\n"
    "identify  print the model of each MAC address (aa:bb:.., aa-bb-.., aabb..)\n"
    "watch     keep an inventory of the devices and print each change as it is\n"
    "          stored: new, ip-changed, moved, back (until Ctrl-C or SIGTERM)\n"
    "          -i NAME      capture on this adapter (repeatable)\n"
    "          --db PATH    the inventory file (default /var/lib/quillan/inventory.db),\n"
    "                       or a PostgreSQL database: postgresql://... or libpq\n"
    "                       key=value pairs; the password from PGPASSFILE,\n"
    "                       ~/.pgpass, PGPASSWORD or a service file, never here\n"
    "          --sensor NAME  this watcher's name in the inventory (default: host name)\n"
    "          --json       one JSON object a line\n"
    "          --exec PROGRAM  run PROGRAM for each event, without a shell, with\n"
    "                       EVENT MAC MODEL IP OLD-IP ADAPTER TIME as arguments\n"
    "          --quiet-after DURATION  silence after which a device is back\n"
    "                       (default 1h; 90s, 15m, 2h, 1d)\n"
    "          --buffer MIB capture buffer per adapter in MiB (default 8)\n"
    "          --spool PATH with PostgreSQL: the local spool that holds what is\n"
    "                       not yet sent (default: spool-SENSOR.db in the state\n"
    "                       directory, $STATE_DIRECTORY or /var/lib/quillan)\n"
    "          --spool-limit MIB  the spool's size limit (default 100); when full,\n"
    "                       the oldest last-seen updates go first, then events\n"
    "inventory list the devices of the inventory, by MAC: MAC, model, IP, adapter,\n"
    "          first seen, last seen, sensor\n"
    "          --json | --csv  one JSON object a line | comma-separated values\n"
    "          --since TIME devices seen since TIME (2026-12-15T09:00:00Z, 2026-12-15,\n"
    "                       or a duration ago: 1h)\n"
    "events    list the inventory's events as they happened\n"
    "          --json, --since TIME, --db PATH, --sensor NAME as above\n";

namespace {

using Command = CommandLine::Command;

bool ParseSeconds(const char* text, double& out) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0 ||
      value > 1e9)
    return false;
  out = value;
  return true;
}

bool NotEmpty(std::string& to, const char* v) {
  to = v;
  return *v != '\0';
}

bool ParseSince(const char* text, std::int64_t& out) {
  return ParseSinceTime(text, NowMillis(), out);
}

bool ParseMiB(const char* text, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > kMaxBufferMiB) return false;
  out = static_cast<int>(value);
  return true;
}

bool ParseSpoolLimit(const char* text, std::int64_t& out) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 1024 * 1024) return false;
  out = value;
  return true;
}

struct Option {
  const char* name;
  Command command;
  bool takesValue;
  // Applies the option; false when its value is not acceptable.
  bool (*apply)(CommandLine& line, const char* value);
};

const Option kOptions[] = {
    {"-i", Command::kScan, true,
     [](CommandLine& l, const char* v) {
       l.scan.interfaces.emplace_back(v);
       return *v != '\0';
     }},
    {"--seconds", Command::kScan, true,
     [](CommandLine& l, const char* v) { return ParseSeconds(v, l.scan.seconds); }},
    {"--json", Command::kScan, false,
     [](CommandLine& l, const char*) { return l.scan.json = true; }},
    {"--log", Command::kScan, true,
     [](CommandLine& l, const char* v) {
       l.scan.logPath = v;
       return *v != '\0';
     }},
    {"--every-frame", Command::kScan, false,
     [](CommandLine& l, const char*) { return l.scan.everyFrame = true; }},
    {"--buffer", Command::kScan, true,
     [](CommandLine& l, const char* v) { return ParseMiB(v, l.scan.bufferMiB); }},
    {"-i", Command::kWatch, true,
     [](CommandLine& l, const char* v) {
       l.watch.interfaces.emplace_back(v);
       return *v != '\0';
     }},
    {"--db", Command::kWatch, true,
     [](CommandLine& l, const char* v) { return NotEmpty(l.watch.db, v); }},
    {"--sensor", Command::kWatch, true,
     [](CommandLine& l, const char* v) { return NotEmpty(l.watch.sensor, v); }},
    {"--json", Command::kWatch, false,
     [](CommandLine& l, const char*) { return l.watch.json = true; }},
    {"--exec", Command::kWatch, true,
     [](CommandLine& l, const char* v) { return NotEmpty(l.watch.program, v); }},
    {"--quiet-after", Command::kWatch, true,
     [](CommandLine& l, const char* v) { return ParseDuration(v, l.watch.quietAfterMs); }},
    {"--buffer", Command::kWatch, true,
     [](CommandLine& l, const char* v) { return ParseMiB(v, l.watch.bufferMiB); }},
    {"--spool", Command::kWatch, true,
     [](CommandLine& l, const char* v) { return NotEmpty(l.watch.spool, v); }},
    {"--spool-limit", Command::kWatch, true,
     [](CommandLine& l, const char* v) { return ParseSpoolLimit(v, l.watch.spoolLimitMiB); }},
    {"--db", Command::kInventory, true,
     [](CommandLine& l, const char* v) { return NotEmpty(l.reader.db, v); }},
    {"--json", Command::kInventory, false,
     [](CommandLine& l, const char*) {
       l.reader.format = RowFormat::kJson;
       return true;
     }},
    {"--csv", Command::kInventory, false,
     [](CommandLine& l, const char*) {
       l.reader.format = RowFormat::kCsv;
       return true;
     }},
    {"--since", Command::kInventory, true,
     [](CommandLine& l, const char* v) { return ParseSince(v, l.reader.since); }},
    {"--sensor", Command::kInventory, true,
     [](CommandLine& l, const char* v) { return NotEmpty(l.reader.sensor, v); }},
    {"--db", Command::kEvents, true,
     [](CommandLine& l, const char* v) { return NotEmpty(l.reader.db, v); }},
    {"--json", Command::kEvents, false,
     [](CommandLine& l, const char*) {
       l.reader.format = RowFormat::kJson;
       return true;
     }},
    {"--since", Command::kEvents, true,
     [](CommandLine& l, const char* v) { return ParseSince(v, l.reader.since); }},
    {"--sensor", Command::kEvents, true,
     [](CommandLine& l, const char* v) { return NotEmpty(l.reader.sensor, v); }},
    {"--devices", Command::kRead, false,
     [](CommandLine& l, const char*) { return l.read.devices = true; }},
    {"--json", Command::kRead, false,
     [](CommandLine& l, const char*) { return l.read.json = true; }},
};

struct CommandName {
  const char* name;
  Command command;
};
const CommandName kCommands[] = {
    {"scan", Command::kScan},
    {"read", Command::kRead},
    {"identify", Command::kIdentify},
    {"watch", Command::kWatch},
    {"inventory", Command::kInventory},
    {"events", Command::kEvents},
    {"help", Command::kHelp},
};
// Options that answer on their own, in place of a command or after one.
const CommandName kStandaloneOptions[] = {
    {"--help", Command::kHelp},
    {"-h", Command::kHelp},
    {"--version", Command::kVersion},
};

template <std::size_t N>
const CommandName* FindName(const CommandName (&names)[N], const char* name) {
  for (const CommandName& c : names)
    if (std::strcmp(name, c.name) == 0) return &c;
  return nullptr;
}

const Option* FindOption(Command command, const char* name, std::size_t length) {
  for (const Option& o : kOptions) {
    if (o.command == command && std::strlen(o.name) == length &&
        std::strncmp(o.name, name, length) == 0)
      return &o;
  }
  return nullptr;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out,
                      std::string& error) {
  out = CommandLine{};
  if (argc < 2) {
    error = "no command given";
    return false;
  }
  const CommandName* found = FindName(kCommands, argv[1]);
  if (found == nullptr) found = FindName(kStandaloneOptions, argv[1]);
  if (found == nullptr) {
    error = std::string("unknown command '") + argv[1] + "'";
    return false;
  }
  out.command = found->command;

  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      operands.emplace_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (const CommandName* standalone = FindName(kStandaloneOptions, arg)) {
      out.command = standalone->command;
      return true;
    }
    // "--name=value" as well as "--name value".
    const char* equals = std::strncmp(arg, "--", 2) == 0 ? std::strchr(arg, '=') : nullptr;
    const std::size_t nameLength = equals ? static_cast<std::size_t>(equals - arg)
                                          : std::strlen(arg);
    const Option* option = FindOption(out.command, arg, nameLength);
    if (option == nullptr) {
      error = std::string("unknown option '") + std::string(arg, nameLength) + "'";
      return false;
    }
    const char* value = "";
    if (option->takesValue) {
      if (equals != nullptr) {
        value = equals + 1;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        error = std::string("option '") + option->name + "' needs an argument";
        return false;
      }
    } else if (equals != nullptr) {
      error = std::string("option '") + option->name + "' takes no argument";
      return false;
    }
    if (!option->apply(out, value)) {
      error = std::string("bad argument '") + value + "' for '" + option->name + "'";
      return false;
    }
  }

  switch (out.command) {
    case Command::kHelp:
      return true;
    case Command::kVersion:
    case Command::kScan:
    case Command::kWatch:
    case Command::kInventory:
    case Command::kEvents:
      if (!operands.empty()) {
        error = "unexpected argument '" + operands.front() + "'";
        return false;
      }
      return true;
    case Command::kRead:
      if (operands.size() != 1) {
        error = operands.empty() ? "read needs a capture file"
                                 : "unexpected argument '" + operands[1] + "'";
        return false;
      }
      out.read.file = operands.front();
      return true;
    case Command::kIdentify:
      if (operands.empty()) {
        error = "identify needs at least one MAC address";
        return false;
      }
      out.macs = std::move(operands);
      return true;
  }
  return false;
}

std::vector<AcceptedOption> AcceptedOptions() {
  std::vector<AcceptedOption> accepted;
  for (const CommandName& c : kStandaloneOptions) accepted.push_back({nullptr, c.name, false});
  for (const Option& o : kOptions) {
    const char* command = nullptr;
    for (const CommandName& c : kCommands)
      if (c.command == o.command) command = c.name;
    accepted.push_back({command, o.name, o.takesValue});
  }
  return accepted;
}

std::vector<const char*> CommandNames() {
  std::vector<const char*> names;
  for (const CommandName& c : kCommands) names.push_back(c.name);
  return names;
}

}  // namespace quillan::cli
