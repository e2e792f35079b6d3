// Wrong usage gives the usage text and exit code 2; asking for help gives it
// on standard output and exit code 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillan_binary.h"

namespace quillan::test {
namespace {

constexpr char kUsageStart[] = "Usage: quillan scan [-i NAME]... [--seconds N] [--json] [--log FILE]\n";

struct UsageCase {
  std::vector<std::string> args;
  const char* message;  // the first line on standard error
};

const UsageCase kWrongUsage[] = {
    {{}, "no command given"},
    {{"bogus"}, "unknown command 'bogus'"},
    {{"scan", "--bogus"}, "unknown option '--bogus'"},
    {{"scan", "-x"}, "unknown option '-x'"},
    {{"scan", "-i"}, "option '-i' needs an argument"},
    {{"scan", "--seconds"}, "option '--seconds' needs an argument"},
    {{"scan", "--seconds", "abc"}, "bad argument 'abc' for '--seconds'"},
    {{"scan", "--seconds", "-1"}, "bad argument '-1' for '--seconds'"},
    {{"scan", "--seconds=0"}, "bad argument '0' for '--seconds'"},
    {{"scan", "--log"}, "option '--log' needs an argument"},
    {{"scan", "--json=yes"}, "option '--json' takes no argument"},
    {{"scan", "eth0"}, "unexpected argument 'eth0'"},
    {{"scan", "--every-frame=yes"}, "option '--every-frame' takes no argument"},
    {{"scan", "--buffer"}, "option '--buffer' needs an argument"},
    {{"scan", "--buffer", "0"}, "bad argument '0' for '--buffer'"},
    {{"scan", "--buffer=1025"}, "bad argument '1025' for '--buffer'"},
    {{"scan", "--buffer", "8M"}, "bad argument '8M' for '--buffer'"},
    {{"scan", "--devices"}, "unknown option '--devices'"},
    {{"read"}, "read needs a capture file"},
    {{"read", "a.pcap", "b.pcap"}, "unexpected argument 'b.pcap'"},
    {{"read", "a.pcap", "-i", "eth0"}, "unknown option '-i'"},
    {{"identify"}, "identify needs at least one MAC address"},
    {{"identify", "--json", "02:5C:B1:20:05:00"}, "unknown option '--json'"},
    {{"watch", "--sensor", "x\ny"}, "the sensor name must be UTF-8 text without control characters"},
    {{"watch", "--sensor", "\x1b]0;owned\x07"},
     "the sensor name must be UTF-8 text without control characters"},
    {{"watch", "--sensor", "caf\xe9"}, "the sensor name must be UTF-8 text without control characters"},
    {{"watch", "--sensor", "csi\xc2\x9b"},
     "the sensor name must be UTF-8 text without control characters"},
    {{"watch", "--db", "/nonexistent/inventory.db", "--spool", "/nonexistent/spool.db"},
     "--spool and --spool-limit go with a PostgreSQL inventory only"},
    {{"watch", "--db", "/nonexistent/inventory.db", "--spool-limit", "100"},
     "--spool and --spool-limit go with a PostgreSQL inventory only"},
};

TEST(Usage, WrongUsageExitsWithTwo) {
  for (const UsageCase& c : kWrongUsage) {
    const ProcessResult r = RunQuillan(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    EXPECT_EQ(2, r.exitCode) << shown;
    EXPECT_EQ("", r.out) << shown;
    EXPECT_EQ(std::string("quillan: ") + c.message + "\n" + kUsageStart,
              r.err.substr(0, r.err.find('\n') + 1 + sizeof kUsageStart - 1))
        << shown;
  }
}

// The help text's first line names the version the build was made as.
TEST(Usage, HelpGoesToStandardOutput) {
  const std::string firstLine = "quillan " QUILLAN_VERSION
                                ": finds the maker's network devices, passively\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"help"}, {"scan", "--help"},
        {"read", "-h"}}) {
    const ProcessResult r = RunQuillan(args);
    EXPECT_EQ(0, r.exitCode) << args.back();
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0u, r.out.find(firstLine + kUsageStart)) << r.out;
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
