// What the parser makes of command lines it accepts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command_line.h"

namespace quillan::cli {
namespace {

TEST(CommandLine, AcceptedLinesSetTheirOptions) {
  using Command = CommandLine::Command;
  const struct {
    std::vector<const char*> args;
    std::function<bool(const CommandLine&)> holds;
  } cases[] = {
      {{"scan", "-i", "a", "--seconds=2.5", "--buffer", "16"},
       [](const CommandLine& l) {
         return l.command == Command::kScan && l.scan.interfaces.size() == 1 &&
                l.scan.seconds == 2.5 && l.scan.bufferMiB == 16;
       }},
      {{"scan", "-i", "a", "-i", "b"},
       [](const CommandLine& l) {
         return l.scan.interfaces == std::vector<std::string>{"a", "b"};
       }},
      {{"watch", "--db", "postgresql://q@db/q", "--spool", "/s.db", "--spool-limit", "5"},
       [](const CommandLine& l) { return l.watch.spool == "/s.db" && l.watch.spoolLimitMiB == 5; }},
      {{"watch", "--db", "host=db dbname=q", "--spool-limit=7"},
       [](const CommandLine& l) { return l.watch.spoolLimitMiB == 7; }},
      {{"watch", "--quiet-after", "90s"},
       [](const CommandLine& l) { return l.watch.quietAfterMs == 90'000; }},
      {{"inventory", "--csv", "--csv", "--since", "2026-12-15T10:00:00+01:00"},
       [](const CommandLine& l) {
         return l.reader.format == RowFormat::kCsv && l.reader.since == 1'797'325'200'000;
       }},
      {{"events", "--json", "--sensor", "s1"},
       [](const CommandLine& l) {
         return l.command == Command::kEvents && l.reader.format == RowFormat::kJson &&
                l.reader.sensor == "s1";
       }},
      {{"read", "--", "-i"}, [](const CommandLine& l) { return l.read.file == "-i"; }},
      {{"help", "watch"},
       [](const CommandLine& l) { return l.command == Command::kHelp && l.helpFor == "watch"; }},
      {{"events", "-h"},
       [](const CommandLine& l) { return l.command == Command::kHelp && l.helpFor == "events"; }},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"quillan"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string shown;
    for (const char* a : c.args) shown += std::string(" ") + a;
    CommandLine line;
    std::string error, command;
    ASSERT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), line, error, command))
        << shown << ": " << error;
    EXPECT_TRUE(c.holds(line)) << shown;
  }
}

}  // namespace
}  // namespace quillan::cli
