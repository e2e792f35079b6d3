// `quillan identify MAC...`: the model of each address, in the record's form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillan_binary.h"

namespace quillan::test {
namespace {

// Runs the `identify` command and compares its exit code, stdout and stderr with exact text. One
// table pairs accepted spellings with the line each must print, the other holds rejected text. The
// accepted addresses share a single run, so the output must follow argument order; each rejected
// one gets its own run.
struct IdentifyCase {
  const char* input;
  const char* line;  // what is printed for it
};

// The first two rows are neighbouring addresses with different models, 20:05:00 and 20:04:FF, so
// an off-by-one at a range edge shows; 60:0F:FF and 60:10:00 do the same.
const IdentifyCase kForms[] = {
    {"02:5C:B1:20:05:00", "02:5C:B1:20:05:00\tRG73"},
    {"02:5c:b1:20:04:ff", "02:5C:B1:20:04:FF\tRG150"},
    {"02-5C-B1-04-00-7F", "02:5C:B1:04:00:7F\tVT300"},
    {"02-5c-B1-04-01-00", "02:5C:B1:04:01:00\tVT300P"},
    {"025CB1600FFF", "02:5C:B1:60:0F:FF\tUNKNOWN"},
    {"025cb1601000", "02:5C:B1:60:10:00\tJL3900|YF950"},
    {"0a:1b:2c:3d:4e:5f", "0A:1B:2C:3D:4E:5F\tUNKNOWN"},
};

TEST(Identify, AcceptsEveryFormAndPrintsTheRecordForm) {
  std::vector<std::string> args = {"identify"};
  std::string expected;
  for (const IdentifyCase& c : kForms) {
    args.emplace_back(c.input);
    expected += std::string(c.line) + "\n";
  }
  const ProcessResult r = RunQuillan(args);
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(expected, r.out);
}

const char* const kNotMacs[] = {
    "",                    // nothing
    "02:5C:B1:20:05",      // five pairs
    "02:5C:B1:20:05:00:00",
    "02:5C:B1-20:05:00",   // mixed separators
    "02.5C.B1.20.05.00",
    "02:5C:B1:20:05:0G",
    "025CB1200500A",       // thirteen digits
    "2:5C:B1:20:05:00",
    " 02:5C:B1:20:05:00",
};

TEST(Identify, TextThatIsNoMacIsNamedAndTheRestStillAnswered) {
  for (const char* bad : kNotMacs) {
    // The bad text stands between two good addresses: the second answer proves the run went on
    // past it, though the exit code is 1.
    const ProcessResult r =
        RunQuillan({"identify", "02:5C:B1:21:00:01", bad, "02:5C:B1:65:00:00"});
    EXPECT_EQ(1, r.exitCode) << "'" << bad << "'";
    EXPECT_EQ("02:5C:B1:21:00:01\tDL6\n02:5C:B1:65:00:00\tVB700\n", r.out);
    EXPECT_EQ(std::string("quillan: not a MAC address: '") + bad + "'\n", r.err);
  }
}

}  // namespace
}  // namespace quillan::test
