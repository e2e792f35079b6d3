// The bash completion that the build writes, run by bash as a shell's
// completion would run it: it offers every command and option that the
// parser takes, and values where it knows them.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "command_line.h"

namespace quillan::test {
namespace {

// What the completion offers for the words typed so far, the last one being
// the word under the cursor.
std::set<std::string> Complete(const std::vector<std::string>& words) {
  std::string typed;
  for (const std::string& w : words) typed += " '" + w + "'";
  const std::string script =
      "source '" QUILLAN_COMPLETION "' && COMP_WORDS=(" + typed + ") && "
      "COMP_CWORD=" + std::to_string(words.size() - 1) +
      " && _quillan 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\"";
  const ProcessResult r = RunProcess({"/bin/bash", "-c", script});
  EXPECT_EQ(0, r.exitCode) << r.err;
  std::set<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.insert(line);
  return offered;
}

TEST(Completion, OffersEveryCommandAndOptionTheParserTakes) {
  const std::set<std::string> first = Complete({"quillan", ""});
  for (const char* command : cli::CommandNames()) EXPECT_EQ(1u, first.count(command)) << command;
  for (const cli::AcceptedOption& o : cli::AcceptedOptions()) {
    const std::string prefix = std::string(o.name).substr(0, 2);
    if (o.command == nullptr) {
      EXPECT_EQ(1u, first.count(o.name)) << o.name;
      continue;
    }
    EXPECT_EQ(1u, Complete({"quillan", o.command, prefix}).count(o.name))
        << o.command << " " << o.name;
  }
  // Only the options of the command in hand.
  EXPECT_EQ(std::set<std::string>{"--seconds"}, Complete({"quillan", "scan", "--se"}));
  EXPECT_EQ(0u, Complete({"quillan", "read", "--"}).count("--seconds"));
}

TEST(Completion, OffersValuesWhereItKnowsThem) {
  EXPECT_EQ(1u, Complete({"quillan", "scan", "-i", "l"}).count("lo"));
  EXPECT_EQ(1u, Complete({"quillan", "scan", "--log", "/tm"}).count("/tmp"));
  EXPECT_EQ(1u, Complete({"quillan", "read", "/tm"}).count("/tmp"));
  EXPECT_EQ(std::set<std::string>{"watch"}, Complete({"quillan", "help", "wa"}));
  // "-": a stream on standard input.
  EXPECT_EQ((std::set<std::string>{"-", "--devices", "--json", "--help", "--version", "-h"}),
            Complete({"quillan", "read", "-"}));
  EXPECT_EQ(std::set<std::string>{}, Complete({"quillan", "scan", "--seconds", ""}));
}

}  // namespace
}  // namespace quillan::test
