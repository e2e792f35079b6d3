// The one declaration of the commands and their options, and the parser that
// reads argv by it. The help texts (usage_text.cpp), the bash completion and
// the manual page's test read the same tables.
#include "command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include "mac_input.h"
#include "postgres_connection.h"
#include "row_declaration.h"
#include "sensor_health.h"
#include "time_input.h"

namespace quillan::cli {

// Turns argv into a filled CommandLine by table lookup instead of a branch per command.
// ParseCommandLine finds the command's row in kCommands, then each option's row in kOptions by
// command and name, and calls the row's function, which judges the value and stores it. Operands
// are gathered on the way and checked only after the last option, followed by the check that
// PostgreSQL options fit the chosen database. A fault comes back as false with a text in `error`;
// nothing is printed here. The functions at the end copy the same tables out for other readers.
static_assert(kDefaultBufferMiB == 8, "the help text names the default buffer");

// The project's version, which the build passes in.
const char kVersion[] = QUILLAN_VERSION;

// Adjacent literals are joined at compile time, so the build has to pass QUILLAN_VERSION as a
// quoted string, not as a bare word or a variable.
const char kVersionLine[] =
    "quillan " QUILLAN_VERSION ": finds the maker's network devices, passively\n";

namespace {

using Command = CommandLine::Command;

// A decimal number of seconds: digits and at most one point, nothing that
// strtod would also take (signs, exponents, hex, inf).
bool ParseSeconds(const char* text, double& out) {
  // An empty text passes this test, since both lengths are 0; it is caught below, where strtod
  // converts nothing.
  if (std::strspn(text, "0123456789.") != std::strlen(text)) return false;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // "1.2.3" has only allowed characters, but strtod stops at the second point, so *end is '.' and
  // it is refused. "." converts nothing and leaves end == text. A digit string too long for a
  // double becomes infinity and fails isfinite.
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0 || value > 1e9)
    return false;
  // Written only once every test has passed, so a refused text leaves the earlier value in place.
  out = value;
  return true;
}

// Stores first and judges afterwards: an empty value does overwrite `to`, which does no harm
// because the false return ends the whole parse.
bool NotEmpty(std::string& to, const char* v) {
  to = v;
  return *v != '\0';
}

// The clock is read when the option is parsed, so a relative time such as 90m counts back from
// that moment, not from when the query runs.
bool ParseSince(const char* given, std::int64_t& out) {
  return text::ParseSinceTime(given, text::NowMillis(), out);
}

// A whole number from 1 to `most`, in decimal digits alone.
template <typename T>
bool ParseCount(const char* text, T most, T& out) {
  // The empty text needs its own test, as strspn and strlen would agree on 0. At most 18 digits
  // are let through: 999999999999999999 still fits a long long, so strtoll cannot overflow.
  // Leading zeros count towards the 18.
  if (*text == '\0' || std::strspn(text, "0123456789") != std::strlen(text) ||
      std::strlen(text) > 18)
    return false;
  const long long value = std::strtoll(text, nullptr, 10);
  // Compared as long long before the cast to T, so a number too large for T is refused and not cut
  // down to a wrong one. With `most` 1048576, 1048576 is taken while 0 and 1048577 are refused.
  if (value < 1 || value > static_cast<long long>(most)) return false;
  out = static_cast<T>(value);
  return true;
}

// Returns true so that a flag's row can return the call directly. It simply overwrites the format;
// that --json and --csv are not both given is checked by the parser through their group.
bool SetFormat(CommandLine& l, RowFormat format) {
  l.reader.format = format;
  return true;
}

// Options of one command that share a nonzero group exclude each other.
constexpr int kOutputFormat = 1;

// A word of a fixed set (a state, an event kind): any other is refused.
template <typename T>
bool ParseWord(std::optional<T> (*parse)(std::string_view), const char* text,
               std::optional<T>& out) {
  // Assigned even when the word is unknown, which empties `out`; ParseInto instead keeps the old
  // value on failure.
  out = parse(text);
  return out.has_value();
}

// For targets that are a plain T and not an optional: the optional serves only to tell success,
// and `out` is written on success alone.
template <typename T>
bool ParseInto(std::optional<T> (*parse)(const std::string&), const char* text, T& out) {
  const std::optional<T> value = parse(text);
  if (value) out = *value;
  return value.has_value();
}

// One option of one command; a name that several commands take, such as --db, has a row for each.
// The rows use designated initializers, which must follow the order of these fields, so moving a
// field means reordering the rows. `apply` is a plain function pointer: its lambda can capture
// nothing and reaches its target only through `line`. `repeatable` is not enforced by the parser,
// which lets a second --seconds replace the first; it is passed on by AcceptedOptions.
struct Option {
  Command command;
  const char* name;
  const char* value = nullptr;  // its value's name in the usage; null: a flag
  bool repeatable = false;
  int group = 0;
  bool sharedDatabaseOnly = false;  // only with a PostgreSQL inventory
  const char* help;
  // Applies the option; false when its value is not acceptable.
  bool (*apply)(CommandLine& line, const char* value);
};

constexpr char kDbHelp[] =
    "the inventory file (default\n"
    "/var/lib/quillan/inventory.db), or a PostgreSQL\n"
    "database: postgresql://... or libpq key=value pairs;\n"
    "the password from PGPASSFILE, ~/.pgpass, PGPASSWORD\n"
    "or a service file, never here\n";
// Shared by scan and watch. The static_assert on kDefaultBufferMiB holds the 8 written here to the
// constant: a changed default stops the build until this text is changed too.
constexpr char kBufferHelp[] = "capture buffer per adapter in MiB, 1 to 1024\n(default 8)\n";
constexpr char kSinceHelp[] =
    "only what was seen since TIME: RFC 3339 with any\n"
    "offset (2026-12-15T09:00:00Z or with +01:00), a day\n"
    "(2026-12-15, from 00:00 UTC), or a whole number of\n"
    "s, m, h or d before now (90m, 1d)\n";

// `first` and the space-separated `words` wrapped at `width`, each line
// ended by "\n", as the rest of the help is.
std::string Wrapped(std::string line, const std::string& words, std::size_t width) {
  // `text` collects the finished lines, while `line` is the one still being filled, starting with
  // the caller's opening words.
  std::string text;
  for (std::size_t at = 0; at < words.size();) {
    // After the last word find returns npos; the min turns that into the end of the string, so
    // substr takes the rest and `at` then lies past the end, which stops the loop.
    const std::size_t space = std::min(words.find(' ', at), words.size());
    const std::string word = words.substr(at, space - at);
    at = space + 1;
    // The 1 is the joining space. At width 52, a line of 45 characters takes a word of 6 (45 + 1 +
    // 6 = 52), while one of 7 starts a new line. A word longer than the width is never split and
    // gets a line of its own.
    if (line.size() + 1 + word.size() > width) {
      text += line;
      text += '\n';
      line = word;
    } else {
      line += ' ';
      line += word;
    }
  }
  // The loop adds a line to `text` only when the next word does not fit, so the last one is still
  // in `line` here. Without any words the result is the opening line alone.
  return text + line + '\n';
}

// The text columns the rows declare (row_declaration.cpp), in their order,
// as words: "first seen", "old IP".
std::string TextColumnWords(std::span<const inventory::OutputField> fields) {
  // Compared with whole words, not parts of them: "old_ip" becomes "old IP", while a longer word
  // that merely contains "ip" stays as it is.
  static const std::pair<const char*, const char*> kSpelled[] = {
      {"mac", "MAC"}, {"ip", "IP"}, {"ipv6", "IPv6"}, {"vlan", "VLAN"}};
  // A negative textAt marks a field that is no text column. The pointers refer to the caller's
  // fields and are used only within this function.
  std::vector<const inventory::OutputField*> shown;
  for (const inventory::OutputField& f : fields)
    if (f.textAt >= 0) shown.push_back(&f);
  // The fields may be declared in another order than their text columns, so the position in textAt
  // decides, not the place in the table.
  std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->textAt < b->textAt; });
  std::string out;
  for (const inventory::OutputField* f : shown) {
    std::string words = f->name, spelled;
    std::replace(words.begin(), words.end(), '_', ' ');
    // For "first seen", 10 characters long, the first round takes 0 to 5, the second 6 to 10, and
    // `at` becomes 11, past the end. As the test is <=, an empty name still makes one round, with
    // an empty word.
    for (std::size_t at = 0; at <= words.size();) {
      const std::size_t end = std::min(words.find(' ', at), words.size());
      std::string word = words.substr(at, end - at);
      for (const auto& [plain, written] : kSpelled)
        if (word == plain) word = written;
      spelled += (spelled.empty() ? "" : " ") + word;
      at = end + 1;
    }
    // The comma sits directly behind the column's last word, so Wrapped, which breaks only at
    // spaces, cannot carry it to the next line.
    out += (out.empty() ? "" : ", ") + spelled;
  }
  return out;
}

// The keys and columns the rows declare for output, so that a field added
// there is named in the help by itself.
const std::string kEventKeysHelp =
    Wrapped("one JSON object a line:", inventory::OutputNames(inventory::EventTable().output), 52);
// kOptions keeps the c_str() of this string and of kEventKeysHelp. Objects in one source file are
// initialized in the order they are written, so these strings must stand above the tables, and
// must not be changed later, or the pointers would dangle.
const std::string kDeviceKeysHelp =
    Wrapped("one JSON object a line:", inventory::OutputNames(inventory::DeviceTable().output), 52);
// Held by kCommands through c_str(), so the same rule applies: it has to be defined before that
// table.
const std::string kInventorySummary =
    Wrapped("list the devices of the inventory, by MAC:",
            TextColumnWords(inventory::DeviceTable().output), 64);
// The states a sensor's heartbeats tell, as sensor_health.cpp judges them.
std::string SensorStateWords() {
  // Each word gets its comma at once, so that it stays attached when Wrapped breaks the line. Two
  // words a and b give "a, b," and the last comma is then removed.
  std::string words;
  for (const inventory::SensorStatusWord& w : inventory::SensorStatusWords())
    words += (words.empty() ? "" : " ") + std::string(w.word) + ",";
  // The test matters for an empty list: pop_back on an empty string is undefined behaviour.
  if (!words.empty()) words.pop_back();
  return words;
}
const std::string kSensorsSummary =
    Wrapped("list each sensor's latest heartbeat and its state:", SensorStateWords(), 64);
const std::string kEventsSummary =
    Wrapped("list the inventory's events as they happened:",
            TextColumnWords(inventory::EventTable().output), 64);

// FindOption takes the first row that matches, so a command may have only one row for a name.
// Plain flags return the value of their assignment, which is true, and are therefore never
// refused. Rows may call a parser directly or through the helpers above, as long as false means
// that the value was not accepted. AcceptedOptions returns the rows in this order.
const Option kOptions[] = {
    {.command = Command::kScan, .name = "-i", .value = "NAME", .repeatable = true,
     .help = "capture on this adapter (repeatable); without it,\n"
             "every adapter that is up and carries Ethernet\n",
     .apply = [](CommandLine& l, const char* v) {
       // Appending is what makes a repeated -i add up. An empty name is appended too, but the
       // false return then ends the parse.
       l.scan.interfaces.emplace_back(v);
       return *v != '\0';
     }},
    {.command = Command::kScan, .name = "--seconds", .value = "N",
     .help = "stop after N seconds (otherwise Ctrl-C or SIGTERM)\n",
     .apply = [](CommandLine& l, const char* v) { return ParseSeconds(v, l.scan.seconds); }},
    {.command = Command::kScan, .name = "--json",
     .help = "one JSON object a line: mac, model, ip, vlan,\nadapter, first_seen\n",
     .apply = [](CommandLine& l, const char*) { return l.scan.json = true; }},
    {.command = Command::kScan, .name = "--log", .value = "FILE",
     .help = "append the activity log to FILE; every frame is\n"
             "decoded (without it the kernel passes only frames\n"
             "from the maker's devices that carry an address)\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.scan.logPath, v); }},
    {.command = Command::kScan, .name = "--every-frame",
     .help = "decode every frame, also without a log\n",
     .apply = [](CommandLine& l, const char*) { return l.scan.everyFrame = true; }},
    {.command = Command::kScan, .name = "--buffer", .value = "MIB", .help = kBufferHelp,
     .apply = [](CommandLine& l, const char* v) {
       // T is deduced from the limit and from the target alike, so kMaxBufferMiB and bufferMiB
       // must have the same type or the call does not compile.
       return ParseCount(v, kMaxBufferMiB, l.scan.bufferMiB);
     }},
    {.command = Command::kRead, .name = "--devices",
     .help = "print the devices a scan would report instead\n",
     .apply = [](CommandLine& l, const char*) { return l.read.devices = true; }},
    {.command = Command::kRead, .name = "--json", .help = "one JSON object a line\n",
     .apply = [](CommandLine& l, const char*) { return l.read.json = true; }},
    {.command = Command::kWatch, .name = "-i", .value = "NAME", .repeatable = true,
     .help = "capture on this adapter (repeatable); without it,\n"
             "every adapter, also those that appear\n",
     .apply = [](CommandLine& l, const char* v) {
       l.watch.interfaces.emplace_back(v);
       return *v != '\0';
     }},
    {.command = Command::kWatch, .name = "--db", .value = "PATH|CONNINFO", .help = kDbHelp,
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.watch.db, v); }},
    {.command = Command::kWatch, .name = "--sensor", .value = "NAME",
     .help = "this watcher's name in the inventory (default: the\nhost name)\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.watch.sensor, v); }},
    {.command = Command::kWatch, .name = "--json", .help = kEventKeysHelp.c_str(),
     .apply = [](CommandLine& l, const char*) { return l.watch.json = true; }},
    {.command = Command::kWatch, .name = "--exec", .value = "PROGRAM",
     .help = "run PROGRAM for each event, without a shell, with\n"
             "EVENT MAC MODEL IP OLD-IP ADAPTER TIME SENSOR\n"
             "OLD-ADAPTER OTHER-MAC as arguments\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.watch.program, v); }},
    {.command = Command::kWatch, .name = "--quiet-after", .value = "DURATION",
     .help = "silence after which a device is gone (back when\n"
             "heard), and the time of conflicts and flapping: a\n"
             "whole number of s, m, h or d (default 1h)\n",
     .apply = [](CommandLine& l, const char* v) {
       return text::ParseDuration(v, l.watch.quietAfterMs);
     }},
    {.command = Command::kWatch, .name = "--buffer", .value = "MIB", .help = kBufferHelp,
     .apply = [](CommandLine& l, const char* v) {
       return ParseCount(v, kMaxBufferMiB, l.watch.bufferMiB);
     }},
    {.command = Command::kWatch, .name = "--spool", .value = "PATH", .sharedDatabaseOnly = true,
     .help = "with PostgreSQL: the local spool that holds what is\n"
             "not yet sent (default: spool-SENSOR.db in the state\n"
             "directory, $STATE_DIRECTORY or /var/lib/quillan)\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.watch.spool, v); }},
    {.command = Command::kWatch, .name = "--spool-limit", .value = "MIB",
     .sharedDatabaseOnly = true,
     .help = "with PostgreSQL: how much may wait in the spool\n"
             "to be sent, 1 to 1048576 (default 100; only what\n"
             "waits counts); when full while the database is\n"
             "away, the oldest last-seen updates go first,\n"
             "then events\n",
     .apply = [](CommandLine& l, const char* v) {
       // The limit is spelled as std::int64_t to match spoolLimitMiB; a plain int would give
       // ParseCount two different types for T.
       return ParseCount(v, std::int64_t{1024 * 1024}, l.watch.spoolLimitMiB);
     }},
    {.command = Command::kInventory, .name = "--db", .value = "PATH|CONNINFO",
     .help = "the inventory, as for watch\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.reader.db, v); }},
    {.command = Command::kInventory, .name = "--json", .group = kOutputFormat,
     .help = kDeviceKeysHelp.c_str(),
     .apply = [](CommandLine& l, const char*) { return SetFormat(l, RowFormat::kJson); }},
    {.command = Command::kInventory, .name = "--csv", .group = kOutputFormat,
     .help = "comma-separated values under a header line of the\nsame names\n",
     .apply = [](CommandLine& l, const char*) { return SetFormat(l, RowFormat::kCsv); }},
    {.command = Command::kInventory, .name = "--since", .value = "TIME", .help = kSinceHelp,
     .apply = [](CommandLine& l, const char* v) { return ParseSince(v, l.reader.since); }},
    {.command = Command::kInventory, .name = "--sensor", .value = "NAME",
     .help = "only this sensor's devices\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.reader.sensor, v); }},
    {.command = Command::kInventory, .name = "--state", .value = "STATE",
     .help = "only devices in this state: online, gone, conflict,\nflapping or unwatched\n",
     .apply = [](CommandLine& l, const char* v) {
       // `reader` is filled by inventory, events, history and sensors alike, while
       // `reader.devices` holds the filters that only the inventory rows set.
       return ParseWord(inventory::DeviceStateFromName, v, l.reader.devices.state);
     }},
    {.command = Command::kInventory, .name = "--model", .value = "NAME",
     .help = "only devices of this model (exactly)\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.reader.devices.model, v); }},
    {.command = Command::kInventory, .name = "--ip", .value = "ADDRESS|CIDR",
     .help = "only devices with this IPv4 address, or one in\nthis network (10.1.0.0/16)\n",
     .apply = [](CommandLine& l, const char* v) {
       // The optional is stored as it comes, so an unreadable address leaves it empty and
       // has_value refuses the option.
       l.reader.devices.network = inventory::ParseIpv4Network(v);
       return l.reader.devices.network.has_value();
     }},
    {.command = Command::kInventory, .name = "--mac", .value = "PREFIX",
     .help = "only devices whose MAC starts with these whole\nbytes (02:5C:B1, 02-5c-b1)\n",
     .apply = [](CommandLine& l, const char* v) {
       return ParseInto(inventory::ParseMacPrefix, v, l.reader.devices.macPrefix);
     }},
    {.command = Command::kInventory, .name = "--vlan", .value = "ID|none",
     .help = "only devices in this VLAN (1 to 4094), or with\nnone: untagged\n",
     .apply = [](CommandLine& l, const char* v) {
       // An empty optional means that the text was refused, so "none", which the help allows, has
       // to come back as a value of its own and not as an empty one.
       l.reader.devices.vlan = inventory::ParseVlanId(v);
       return l.reader.devices.vlan.has_value();
     }},
    {.command = Command::kInventory, .name = "--not-seen-since", .value = "TIME",
     .help = "only devices last seen before TIME (as --since)\n",
     .apply = [](CommandLine& l, const char* v) {
       // Takes the same forms as --since but sets a bound of its own, so both options can be given
       // together.
       return ParseSince(v, l.reader.devices.notSeenSince);
     }},
    {.command = Command::kEvents, .name = "--db", .value = "PATH|CONNINFO",
     .help = "the inventory, as for watch\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.reader.db, v); }},
    {.command = Command::kEvents, .name = "--json", .group = kOutputFormat,
     .help = "one JSON object a line, as watch --json prints\n",
     .apply = [](CommandLine& l, const char*) { return SetFormat(l, RowFormat::kJson); }},
    {.command = Command::kEvents, .name = "--since", .value = "TIME", .help = kSinceHelp,
     .apply = [](CommandLine& l, const char* v) { return ParseSince(v, l.reader.since); }},
    {.command = Command::kEvents, .name = "--sensor", .value = "NAME",
     .help = "only this sensor's events\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.reader.sensor, v); }},
    {.command = Command::kEvents, .name = "--csv", .group = kOutputFormat,
     .help = "comma-separated values under a header line of the\nJSON names\n",
     .apply = [](CommandLine& l, const char*) { return SetFormat(l, RowFormat::kCsv); }},
    {.command = Command::kEvents, .name = "--vlan", .value = "ID|none",
     .help = "only events of devices in this VLAN (1 to 4094),\nor with none: untagged\n",
     .apply = [](CommandLine& l, const char* v) {
       // Events keep their VLAN in reader.vlan, not in reader.devices.vlan, which the inventory's
       // option of the same name sets.
       l.reader.vlan = inventory::ParseVlanId(v);
       return l.reader.vlan.has_value();
     }},
    {.command = Command::kEvents, .name = "--kind", .value = "KIND",
     .help = "only events of this kind: new, ip-changed, moved,\n"
             "back, gone, ip-conflict, ip-conflict-ended, flapping\n"
             "or flapping-ended\n",
     .apply = [](CommandLine& l, const char* v) {
       return ParseWord(inventory::EventKindFromName, v, l.reader.kind);
     }},
    {.command = Command::kHistory, .name = "--db", .value = "PATH|CONNINFO",
     .help = "the inventory, as for watch\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.reader.db, v); }},
    {.command = Command::kHistory, .name = "--json",
     .help = "one JSON object a line: sensor, what, value, from, to\n",
     .apply = [](CommandLine& l, const char*) { return SetFormat(l, RowFormat::kJson); }},
    {.command = Command::kHistory, .name = "--sensor", .value = "NAME",
     .help = "only what this sensor saw\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.reader.sensor, v); }},
    {.command = Command::kSensors, .name = "--db", .value = "PATH|CONNINFO|SPOOL",
     .help = "the inventory, as for watch, or a watcher's spool\n"
             "file (its heartbeats while the database is away)\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.reader.db, v); }},
    {.command = Command::kSensors, .name = "--sensor", .value = "NAME",
     .help = "only this sensor\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.reader.sensor, v); }},
    {.command = Command::kSensors, .name = "--json", .group = kOutputFormat,
     .help = "one JSON object a line: sensor, state, time, started,\n"
             "listening, lost, frames, drops, events, spool_backlog,\n"
             "database_away_since, database_refusal, no_carrier,\n"
             "notify_backlog (the events a notifier has yet to take)\n",
     .apply = [](CommandLine& l, const char*) { return SetFormat(l, RowFormat::kJson); }},
    {.command = Command::kSensors, .name = "--csv", .group = kOutputFormat,
     .help = "comma-separated values under a header line of the\nJSON names\n",
     .apply = [](CommandLine& l, const char*) { return SetFormat(l, RowFormat::kCsv); }},
    {.command = Command::kNotify, .name = "--db", .value = "PATH|CONNINFO",
     .help = "the inventory, as for watch; its events are read and\n"
             "the notifier's own tables are kept beside them\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.notify.db, v); }},
    {.command = Command::kNotify, .name = "--config", .value = "FILE",
     .help = "the channels and rules (YAML); required\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.notify.config, v); }},
    {.command = Command::kNotify, .name = "--test", .value = "CHANNEL",
     .help = "send a test message to CHANNEL, print its answer\nand end\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.notify.testChannel, v); }},
    {.command = Command::kNotify, .name = "--status",
     .help = "print each channel's deliveries and end: channel,\n"
             "pending, failed, sent, last sent (no --config needed)\n",
     .apply = [](CommandLine& l, const char*) { return l.notify.status = true; }},
    {.command = Command::kServe, .name = "--db", .value = "PATH|CONNINFO",
     .help = "the inventory, as for watch; read, never written\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.serve.db, v); }},
    {.command = Command::kServe, .name = "--listen", .value = "ADDRESS:PORT",
     .help = "where to listen (default 127.0.0.1:10380): a numeric\n"
             "IPv4 address or [IPv6], and a port (0: any free\n"
             "one); an address other than the loopback needs\n"
             "--web-config\n",
     .apply = [](CommandLine& l, const char* v) {
       // The address is parsed here only to refuse a bad one early. The result and the fault text
       // are dropped: the text itself is stored, and the user sees the parser's general "bad
       // argument" message. The && keeps a refused text out of serve.listen.
       serve::ListenAddress address;
       std::string fault;
       return serve::ParseListenAddress(v, address, fault) && NotEmpty(l.serve.listen, v);
     }},
    {.command = Command::kServe, .name = "--web-host", .value = "NAME", .repeatable = true,
     .help = "a name of this host that pages may be asked by on\n"
             "the loopback, besides localhost and the address\n"
             "(as a proxy in front or the hosts file names it)\n",
     .apply = [](CommandLine& l, const char* v) {
       // Checked before it is appended, so the list never holds a refused name.
       if (!serve::ValidHostName(v)) return false;
       l.serve.hostNames.emplace_back(v);
       return true;
     }},
    {.command = Command::kServe, .name = "--web-config", .value = "FILE",
     .help = "TLS certificate and key, and users with bcrypt\n"
             "hashes: tls_server_config, basic_auth_users\n",
     .apply = [](CommandLine& l, const char* v) { return NotEmpty(l.serve.webConfig, v); }},
};

// One command as the parser and the usage need it. The defaults describe a command without
// operands: any operand is then refused and `take` may stay null. `missing` is read only when
// fewestOperands is above 0. A `take` that returns false must set `error` itself, since nothing is
// added to it afterwards. `database` returns a reference, so its lambda has to spell out its
// return type to convert to this pointer.
struct CommandEntry {
  const char* name;
  Command command;
  const char* operands = "";  // as the usage shows them
  int fewestOperands = 0;
  int mostOperands = 0;       // -1: any number
  const char* missing = "";   // what the first operand is, when it is missing
  const char* summary;
  // Takes the operands once they are counted; false when one is not acceptable.
  bool (*take)(CommandLine& line, std::vector<std::string>& operands, std::string& error) =
      nullptr;
  // The inventory that decides whether options for PostgreSQL alone are allowed.
  const std::string& (*database)(const CommandLine& line) = nullptr;
};

// Declared ahead because the two need each other: the help row in kCommands calls FindCommand, and
// FindCommand walks kCommands.
const CommandEntry* FindCommand(const char* name);

// The order here is the order in which DeclaredCommands and CommandNames return the commands. Only
// watch has options marked sharedDatabaseOnly, so only watch sets `database`; another command
// given such options needs it too, because CheckDatabase lets everything pass where it is null.
const CommandEntry kCommands[] = {
    {.name = "scan", .command = Command::kScan,
     .summary = "listen passively and print each device once: MAC, model, IP\n"},
    {.name = "read", .command = Command::kRead, .operands = "FILE", .fewestOperands = 1,
     .mostOperands = 1, .missing = "a capture file",
     .summary = "list the frames of a capture file (- for standard input):\n"
                "number, protocol, source IP\n",
     .take = [](CommandLine& l, std::vector<std::string>& operands, std::string&) {
       // front() is allowed because TakeOperands has already made sure of exactly one operand. A
       // lone "-" arrives here as well, since the parser counts it as an operand.
       l.read.file = operands.front();
       return true;
     }},
    {.name = "identify", .command = Command::kIdentify, .operands = "MAC...",
     .fewestOperands = 1, .mostOperands = -1, .missing = "at least one MAC address",
     .summary = "print the model of each MAC address (aa:bb:.., aa-bb-.., aabb..)\n",
     .take = [](CommandLine& l, std::vector<std::string>& operands, std::string&) {
       // The addresses are handed on as typed; unlike in the history row, a malformed one is not
       // refused while parsing.
       l.macs = std::move(operands);
       return true;
     }},
    {.name = "watch", .command = Command::kWatch,
     .summary = "keep an inventory of the devices and print each change as it is\n"
                "stored: new, ip-changed, moved, back, gone, ip-conflict,\n"
                "ip-conflict-ended, flapping, flapping-ended (until Ctrl-C\n"
                "or SIGTERM)\n",
     .database = [](const CommandLine& l) -> const std::string& { return l.watch.db; }},
    {.name = "inventory", .command = Command::kInventory,
     .summary = kInventorySummary.c_str()},
    {.name = "events", .command = Command::kEvents,
     .summary = kEventsSummary.c_str()},
    {.name = "history", .command = Command::kHistory, .operands = "MAC", .fewestOperands = 1,
     .mostOperands = 1, .missing = "a MAC address",
     .summary = "list a device's IPs, adapters and times present, from and to,\n"
                "per sensor, from the stored events\n",
     .take = [](CommandLine& l, std::vector<std::string>& operands, std::string& error) {
       // One more than the text length, for the terminating null.
       char mac[kMacTextLength + 1];
       if (!NormalizeMac(operands.front().c_str(), mac)) {
         error = "'" + operands.front() + "' is not a MAC address";
         return false;
       }
       // Stores the normalized text and not what the user typed, so later code meets one spelling
       // only.
       l.macs = {mac};
       return true;
     }},
    {.name = "sensors", .command = Command::kSensors,
     .summary = kSensorsSummary.c_str()},
    {.name = "serve", .command = Command::kServe,
     .summary = "show the inventory in a browser, as a JSON API under /api/v1/\n"
                "and as Prometheus metrics at /metrics (until Ctrl-C or SIGTERM)\n"},
    {.name = "notify", .command = Command::kNotify,
     .summary = "tell people of the inventory's events through webhooks, ntfy,\n"
                "Gotify, mail, Alertmanager and MQTT, at least once (until Ctrl-C\n"
                "or SIGTERM)\n"},
    {.name = "help", .command = Command::kHelp, .operands = "[COMMAND]", .mostOperands = 1,
     .summary = "print the usage, or a command's options\n",
     .take = [](CommandLine& l, std::vector<std::string>& operands, std::string& error) {
       // Plain "help" is valid: no operand is required, and helpFor is left untouched.
       if (operands.empty()) return true;
       // Ensures that helpFor names a row of kCommands. "help help" is accepted, as help has a row
       // itself.
       if (FindCommand(operands.front().c_str()) == nullptr) {
         error = "unknown command '" + operands.front() + "'";
         return false;
       }
       l.helpFor = operands.front();
       return true;
     }},
};
// Kept out of kCommands so that --version is not listed among the commands, yet the parser still
// has a row to work with. Its operand limit of 0 makes "--version extra" fail with "unexpected
// argument 'extra'".
const CommandEntry kVersionEntry{.name = "--version", .command = Command::kVersion,
                                 .summary = ""};

// Options that answer on their own, in place of a command or after one.
struct StandaloneOption {
  const char* name;
  Command command;
  const char* help;
};
// They work in two places. As the first argument they stand for a command, so "--help scan" is
// read like "help scan"; after a command they end the parse at once.
const StandaloneOption kStandaloneOptions[] = {
    {"--help", Command::kHelp, "print the usage, or after a command its options\n"},
    {"-h", Command::kHelp, "the same as --help\n"},
    {"--version", Command::kVersion, "print the version\n"},
};

// Only the full name matches, so abbreviations are unknown commands. The result points into the
// static table and stays valid.
const CommandEntry* FindCommand(const char* name) {
  for (const CommandEntry& c : kCommands)
    if (std::strcmp(name, c.name) == 0) return &c;
  return nullptr;
}

// Compares the whole argument, so "--help=x" is not found here and ends up as the unknown option
// '--help'.
const StandaloneOption* FindStandalone(const char* name) {
  for (const StandaloneOption& o : kStandaloneOptions)
    if (std::strcmp(name, o.name) == 0) return &o;
  return nullptr;
}

// Any command without a row in kCommands gets the version entry, so a new Command value needs its
// row there or it would be handled as --version.
const CommandEntry& EntryOf(Command command) {
  for (const CommandEntry& c : kCommands)
    if (c.command == command) return c;
  return kVersionEntry;
}

// `name` may run on into "=value", hence the explicit length. Comparing the lengths first keeps
// "--spool" (7 characters) from matching "--spool-limit", whose first 7 characters are the same.
const Option* FindOption(Command command, const char* name, std::size_t length) {
  for (const Option& o : kOptions) {
    if (o.command == command && std::strlen(o.name) == length &&
        std::strncmp(o.name, name, length) == 0)
      return &o;
  }
  // An option that belongs to another command also ends here, so "read --csv" is reported as an
  // unknown option.
  return nullptr;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Counts the operands and hands them to the command.
bool TakeOperands(const CommandEntry& entry, CommandLine& out,
                  std::vector<std::string>& operands, std::string& error) {
  // Made an int because the limits are ints and mostOperands uses -1 for no limit.
  const int count = static_cast<int>(operands.size());
  if (count < entry.fewestOperands) {
    error = std::string(entry.name) + " needs " + entry.missing;
    return false;
  }
  // The limit is also the index of the first operand too many: with a limit of 1 and the operands
  // a and b, operands[1] is b, the one to name.
  if (entry.mostOperands >= 0 && count > entry.mostOperands) {
    error = "unexpected argument " + Quoted(operands[entry.mostOperands]);
    return false;
  }
  // `take` runs only after both counts have passed, which is why the rows may use front() without
  // a test.
  return entry.take == nullptr || entry.take(out, operands, error);
}

// Options for a shared database only, given with a local file.
bool CheckDatabase(const CommandEntry& entry, const CommandLine& out,
                   const std::vector<const Option*>& given, std::string& error) {
  // Looks at the final value of --db, so it can run only after all options are read: --spool may
  // come before the --db that permits it.
  if (entry.database == nullptr || inventory::IsPostgresLocation(entry.database(out)))
    return true;
  // `given` is in the order typed, so the first option that does not fit is the one named.
  for (const Option* o : given) {
    if (!o->sharedDatabaseOnly) continue;
    error = "option " + Quoted(o->name) + " needs a PostgreSQL database in --db";
    return false;
  }
  return true;
}

}  // namespace

// Returns true with `out` filled, or false with a message in `error`; `out` may then be partly
// filled and must not be used. `error` is not cleared on success, so callers have to go by the
// return value. `command` is set on failure too, as soon as the command is known, so that the
// caller can tell whose usage fits; it stays empty for an unknown command, for help and for a
// leading --help or --version.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error,
                      std::string& command) {
  out = CommandLine{};
  command.clear();
  if (argc < 2) {
    error = "no command given";
    return false;
  }
  // The command has to come first: "-i eth0 scan" fails with "unknown command '-i'".
  const CommandEntry* entry = FindCommand(argv[1]);
  if (entry != nullptr) {
    // The help command's own faults are answered by the whole usage.
    if (entry->command != Command::kHelp) command = entry->name;
  } else if (const StandaloneOption* standalone = FindStandalone(argv[1])) {
    entry = &EntryOf(standalone->command);
  } else {
    error = "unknown command " + Quoted(argv[1]);
    return false;
  }
  // Set before the loop, because FindOption searches by out.command.
  out.command = entry->command;

  std::vector<std::string> operands;
  std::vector<const Option*> given;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" is an operand, which read takes as standard input. An empty argument is one too,
    // as it does not begin with a dash.
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      operands.emplace_back(arg);
      continue;
    }
    // Lets an operand begin with a dash: "read -- -x" reads the file named -x.
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    // Answers at once and skips the operand and database checks, so "history --help" works without
    // a MAC address. Faults in earlier options have already been reported by then. A --help that
    // follows an option wanting a value is taken as that value and never gets here.
    if (const StandaloneOption* standalone = FindStandalone(arg)) {
      out.command = standalone->command;
      out.helpFor = command;
      return true;
    }
    // "--name=value" as well as "--name value".
    const char* equals = std::strncmp(arg, "--", 2) == 0 ? std::strchr(arg, '=') : nullptr;
    // For "--seconds=5" this is 9, the length of "--seconds". Only the first '=' splits, so
    // "--db=host=x" keeps "host=x" whole, as libpq's key=value pairs need. Options with a single
    // dash are not split: "-i=eth0" is looked up entire and is unknown.
    const std::size_t nameLength =
        equals ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
    const Option* option = FindOption(out.command, arg, nameLength);
    if (option == nullptr) {
      error = "unknown option " + Quoted(std::string(arg, nameLength));
      return false;
    }
    // A flag's function receives this empty string and never a null pointer.
    const char* value = "";
    if (option->value != nullptr) {
      if (equals != nullptr) {
        // "--log=" yields an empty value here and not a missing one; it is then up to the option's
        // function to refuse it.
        value = equals + 1;
      } else if (i + 1 < argc) {
        // The next argument is consumed whatever it looks like, even with a leading dash, and the
        // loop does not see it again.
        value = argv[++i];
      } else {
        error = "option " + Quoted(option->name) + " needs an argument";
        return false;
      }
    } else if (equals != nullptr) {
      error = "option " + Quoted(option->name) + " takes no argument";
      return false;
    }
    // Group 0 means no group and never clashes. Comparing the row pointers lets the same option be
    // repeated, so "--json --json" passes while "--json --csv" is refused.
    for (const Option* earlier : given) {
      if (option->group != 0 && earlier->group == option->group && earlier != option) {
        error = "options " + Quoted(earlier->name) + " and " + Quoted(option->name) +
                " exclude each other";
        return false;
      }
    }
    if (!option->apply(out, value)) {
      error = "bad argument " + Quoted(value) + " for " + Quoted(option->name);
      return false;
    }
    // Recorded only after it was applied; both the group test above and CheckDatabase rely on this
    // list.
    given.push_back(option);
  }
  // The operands are judged first, so a missing operand is reported before an option that needs
  // PostgreSQL, and the second check is skipped once the first has failed.
  return TakeOperands(*entry, out, operands, error) && CheckDatabase(*entry, out, given, error);
}

// The standalone options come first and carry a null command, as they belong to no single one; a
// reader must test for that before using it as a string. The values are given by position, so they
// must stay in the order of AcceptedOption's fields.
std::vector<AcceptedOption> AcceptedOptions() {
  std::vector<AcceptedOption> accepted;
  for (const StandaloneOption& o : kStandaloneOptions)
    accepted.push_back({nullptr, o.name, false, nullptr, false, 0, o.help});
  for (const Option& o : kOptions)
    accepted.push_back({EntryOf(o.command).name, o.name, o.value != nullptr, o.value,
                        o.repeatable, o.group, o.help});
  return accepted;
}

// Copies only what a usage text needs. --version is absent because its entry lies outside
// kCommands.
std::vector<DeclaredCommand> DeclaredCommands() {
  std::vector<DeclaredCommand> commands;
  for (const CommandEntry& c : kCommands) commands.push_back({c.name, c.operands, c.summary});
  return commands;
}

// The pointers refer to the table's string literals, so they remain valid after the vector is
// gone.
std::vector<const char*> CommandNames() {
  std::vector<const char*> names;
  for (const CommandEntry& c : kCommands) names.push_back(c.name);
  return names;
}

}  // namespace quillan::cli
