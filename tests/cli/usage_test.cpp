// Wrong usage gives one line that names the fault and where the right usage
// is told, and exit code 2; asking for help gives it on standard output and
// exit code 0, for one command only its own options.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "quillan_binary.h"

namespace quillan::test {
namespace {

constexpr char kUsageStart[] =
    "Usage: quillan scan [-i NAME]... [--seconds N] [--json] [--log FILE]\n";

struct UsageCase {
  std::vector<std::string> args;
  const char* message;  // all that goes to standard error, after "quillan: "
};

const UsageCase kWrongUsage[] = {
    {{}, "no command given; see 'quillan --help'"},
    {{"bogus"}, "unknown command 'bogus'; see 'quillan --help'"},
    {{"help", "bogus"}, "unknown command 'bogus'; see 'quillan --help'"},
    {{"help", "scan", "read"}, "unexpected argument 'read'; see 'quillan --help'"},
    {{"scan", "--bogus"}, "unknown option '--bogus'; see 'quillan scan --help'"},
    {{"scan", "-x"}, "unknown option '-x'; see 'quillan scan --help'"},
    {{"scan", "-i"}, "option '-i' needs an argument; see 'quillan scan --help'"},
    {{"scan", "--seconds"}, "option '--seconds' needs an argument; see 'quillan scan --help'"},
    {{"scan", "--seconds", "abc"}, "bad argument 'abc' for '--seconds'; see 'quillan scan --help'"},
    {{"scan", "--seconds", "-1"}, "bad argument '-1' for '--seconds'; see 'quillan scan --help'"},
    {{"scan", "--seconds=0"}, "bad argument '0' for '--seconds'; see 'quillan scan --help'"},
    {{"scan", "--seconds=0x10"}, "bad argument '0x10' for '--seconds'; see 'quillan scan --help'"},
    {{"scan", "--seconds=1e3"}, "bad argument '1e3' for '--seconds'; see 'quillan scan --help'"},
    {{"scan", "--log"}, "option '--log' needs an argument; see 'quillan scan --help'"},
    {{"scan", "--json=yes"}, "option '--json' takes no argument; see 'quillan scan --help'"},
    {{"scan", "eth0"}, "unexpected argument 'eth0'; see 'quillan scan --help'"},
    {{"scan", "--every-frame=yes"},
     "option '--every-frame' takes no argument; see 'quillan scan --help'"},
    {{"scan", "--buffer"}, "option '--buffer' needs an argument; see 'quillan scan --help'"},
    {{"scan", "--buffer", "0"}, "bad argument '0' for '--buffer'; see 'quillan scan --help'"},
    {{"scan", "--buffer=1025"}, "bad argument '1025' for '--buffer'; see 'quillan scan --help'"},
    {{"scan", "--buffer", "8M"}, "bad argument '8M' for '--buffer'; see 'quillan scan --help'"},
    {{"scan", "--buffer", "+8"}, "bad argument '+8' for '--buffer'; see 'quillan scan --help'"},
    {{"scan", "--devices"}, "unknown option '--devices'; see 'quillan scan --help'"},
    {{"read"}, "read needs a capture file; see 'quillan read --help'"},
    {{"read", "a.pcap", "b.pcap"}, "unexpected argument 'b.pcap'; see 'quillan read --help'"},
    {{"read", "a.pcap", "-i", "eth0"}, "unknown option '-i'; see 'quillan read --help'"},
    {{"identify"}, "identify needs at least one MAC address; see 'quillan identify --help'"},
    {{"identify", "--json", "02:5C:B1:20:05:00"},
     "unknown option '--json'; see 'quillan identify --help'"},
    {{"inventory", "--json", "--csv"},
     "options '--json' and '--csv' exclude each other; see 'quillan inventory --help'"},
    {{"inventory", "--csv", "--since", "1h", "--json"},
     "options '--csv' and '--json' exclude each other; see 'quillan inventory --help'"},
    {{"events", "--state", "gone"}, "unknown option '--state'; see 'quillan events --help'"},
    {{"inventory", "--ip", "10.0.0.1/8"},
     "bad argument '10.0.0.1/8' for '--ip'; see 'quillan inventory --help'"},
    {{"inventory", "--mac", "02:5"}, "bad argument '02:5' for '--mac'; see 'quillan inventory --help'"},
    {{"inventory", "--state", "lost"},
     "bad argument 'lost' for '--state'; see 'quillan inventory --help'"},
    {{"inventory", "--not-seen-since", "2026-02-31"},
     "bad argument '2026-02-31' for '--not-seen-since'; see 'quillan inventory --help'"},
    {{"events", "--kind", "nope"}, "bad argument 'nope' for '--kind'; see 'quillan events --help'"},
    {{"events", "--json", "--csv"},
     "options '--json' and '--csv' exclude each other; see 'quillan events --help'"},
    {{"history"}, "history needs a MAC address; see 'quillan history --help'"},
    {{"history", "02:5C:B1:20:05"},
     "'02:5C:B1:20:05' is not a MAC address; see 'quillan history --help'"},
    {{"history", "02:5C:B1:20:05:00", "--since", "1h"},
     "unknown option '--since'; see 'quillan history --help'"},
    {{"events", "--since", "2026-02-31"},
     "bad argument '2026-02-31' for '--since'; see 'quillan events --help'"},
    {{"inventory", "--since=.5e3"},
     "bad argument '.5e3' for '--since'; see 'quillan inventory --help'"},
    {{"watch", "--quiet-after", "0x10m"},
     "bad argument '0x10m' for '--quiet-after'; see 'quillan watch --help'"},
    {{"watch", "--quiet-after", ".5e300"},
     "bad argument '.5e300' for '--quiet-after'; see 'quillan watch --help'"},
    // The spool stands between a watcher and a shared database only.
    {{"watch", "--spool", "/tmp/spool.db"},
     "option '--spool' needs a PostgreSQL database in --db; see 'quillan watch --help'"},
    {{"watch", "--db", "/tmp/inventory.db", "--spool-limit", "5"},
     "option '--spool-limit' needs a PostgreSQL database in --db; see 'quillan watch --help'"},
    // Only the watcher knows its sensor name (the host name by default).
    {{"watch", "--sensor", "x\ny"},
     "the sensor name must be UTF-8 text without control characters; see 'quillan watch --help'"},
    {{"watch", "--sensor", "\x1b]0;owned\x07"},
     "the sensor name must be UTF-8 text without control characters; see 'quillan watch --help'"},
    {{"watch", "--sensor", "caf\xe9"},
     "the sensor name must be UTF-8 text without control characters; see 'quillan watch --help'"},
    {{"watch", "--sensor", "csi\xc2\x9b"},
     "the sensor name must be UTF-8 text without control characters; see 'quillan watch --help'"},
};

TEST(Usage, WrongUsageIsOneLineAndExitsWithTwo) {
  for (const UsageCase& c : kWrongUsage) {
    const ProcessResult r = RunQuillan(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    EXPECT_EQ(2, r.exitCode) << shown;
    EXPECT_EQ("", r.out) << shown;
    EXPECT_EQ(std::string("quillan: ") + c.message + "\n", r.err) << shown;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The help text's first line names the version the build was made as.
TEST(Usage, HelpGoesToStandardOutput) {
  const std::string firstLine = "quillan " QUILLAN_VERSION
                                ": finds the maker's network devices, passively\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    const ProcessResult r = RunQuillan(args);
    EXPECT_EQ(0, r.exitCode) << args.back();
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0u, r.out.find(firstLine + kUsageStart)) << r.out;
    for (const char* command :
         {"scan", "read", "identify", "watch", "inventory", "events", "history"})
      EXPECT_NE(std::string::npos, r.out.find("\n" + std::string(command) + " ")) << command;
    for (const std::string& line : Lines(r.out)) EXPECT_LE(line.size(), 79u) << line;
  }
}

// `quillan CMD --help`, `-h` anywhere after it and `quillan help CMD` give
// that command's usage and options, and no other command's.
TEST(Usage, CommandHelpHoldsOnlyItsOwnOptions) {
  const struct {
    const char* command;
    std::vector<std::string> own;
    std::vector<std::string> others;
  } cases[] = {
      {"scan", {"-i NAME", "--seconds N", "--log FILE", "--every-frame", "--buffer MIB"},
       {"--spool", "--devices", "--csv", "--since"}},
      {"read", {"--devices", "--json"}, {"-i NAME", "--seconds", "--db"}},
      {"identify", {}, {"--json", "--db"}},
      {"watch", {"-i NAME", "--db PATH|CONNINFO", "--exec PROGRAM", "--quiet-after DURATION",
                 "--spool PATH", "--spool-limit MIB"},
       {"--seconds", "--csv", "--since", "--devices"}},
      {"inventory", {"--json", "--csv", "--since TIME", "--sensor NAME"},
       {"--spool", "--exec", "-i NAME"}},
      {"events", {"--json", "--csv", "--since TIME", "--sensor NAME", "--kind KIND"},
       {"--state", "--spool", "-i NAME"}},
      {"history", {"--db PATH|CONNINFO", "--json", "--sensor NAME"}, {"--csv", "--since", "-i NAME"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ProcessResult r = RunQuillan({c.command, "--help"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0u, r.out.find(std::string("Usage: quillan ") + c.command)) << r.out;
    for (const std::string& o : c.own) EXPECT_NE(std::string::npos, r.out.find("\n  " + o)) << o;
    for (const std::string& o : c.others) EXPECT_EQ(std::string::npos, r.out.find(o)) << o;
    for (const std::string& line : Lines(r.out)) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(r.out, RunQuillan({"help", c.command}).out);
    EXPECT_EQ(r.out, RunQuillan({c.command, "-h"}).out);
  }
}

TEST(Usage, VersionIsTheBuildsOwn) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"scan", "--version"},
        {"identify", "--version", "02:5C:B1:20:05:00"}}) {
    const ProcessResult r = RunQuillan(args);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("quillan " QUILLAN_VERSION "\n", r.out);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version=2"}, {"--version", "extra"}}) {
    const ProcessResult wrong = RunQuillan(args);
    EXPECT_EQ(2, wrong.exitCode) << args.back();
    EXPECT_EQ("", wrong.out);
  }
}

}  // namespace
}  // namespace quillan::test
