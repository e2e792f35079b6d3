// `inventory` and `events` with each filter, through the program, on a
// SQLite inventory written by the store's writer role.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "../inventory/reader_cases.h"
#include "quillan_binary.h"

namespace quillan::test {
namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

TEST(ReaderFilters, EachFilterOnTheCommandLine) {
  const std::string dir = ::testing::TempDir() + "quillan-filters-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string db = dir + "/inventory.db";
  {
    std::string error;
    auto writer = inventory::OpenInventoryStore(db, inventory::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    ASSERT_TRUE(writer->Commit(inventory::test::SmallFleet(), error)) << error;
  }
  const struct {
    std::vector<std::string> args;
    std::string firstColumns;  // the first field of each line, joined by ' '
  } cases[] = {
      {{"inventory", "--state", "gone"}, "02:5C:B1:00:00:02"},
      {{"inventory", "--model", "RG73", "--sensor", "south"}, "02:5C:B2:00:00:03"},
      {{"inventory", "--ip", "10.1.2.0/24"}, "02:5C:B1:00:00:02 02:5C:B2:00:00:03"},
      {{"inventory", "--ip", "192.168.1.4"}, "0A:00:00:00:00:04"},
      {{"inventory", "--mac", "02-5c-b1"}, "02:5C:B1:00:00:01 02:5C:B1:00:00:02"},
      {{"inventory", "--not-seen-since", "1970-01-01T00:00:04Z"}, "0A:00:00:00:00:04"},
      {{"events", "--kind", "gone"}, "1970-01-01T00:00:09.500Z"},
      {{"events", "--sensor", "north", "--csv"}, "event new new"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--db", db});
    const ProcessResult r = RunQuillan(args);
    EXPECT_EQ(0, r.exitCode) << r.err;
    std::string firsts;
    for (const std::string& line : SplitLines(r.out)) {
      const std::size_t end = line.find_first_of("\t,");
      firsts += (firsts.empty() ? "" : " ") + line.substr(0, end);
    }
    EXPECT_EQ(c.firstColumns, firsts) << args[0] << " " << args[1];
  }
  // The sensor ends an event's text line.
  const ProcessResult gone = RunQuillan({"events", "--kind", "gone", "--db", db});
  EXPECT_EQ("south\n", gone.out.substr(gone.out.rfind('\t') + 1));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillan::test
