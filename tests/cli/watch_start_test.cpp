// What `watch` refuses before it opens anything: a program for --exec that
// cannot run is status 1, the cause named, and no inventory made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quillan_binary.h"

namespace quillan::test {
namespace {

namespace fs = std::filesystem;

TEST(WatchStart, AProgramThatCannotRunIsRefusedAtStart) {
  const fs::path dir = fs::temp_directory_path() / ("quillan-watch-start-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string plain = (dir / "not-executable").string();
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  struct Case {
    std::string program;
    std::string says;
  };
  const Case cases[] = {
      {(dir / "missing").string(), (dir / "missing").string() + ": No such file or directory"},
      {plain, plain + ": Permission denied"},
      {dir.string(), dir.string() + ": not a regular file"},
      {"quillan-no-such-program", "quillan-no-such-program: no executable file of that name in PATH"},
  };
  const std::string db = (dir / "inventory.db").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const ProcessResult r = RunQuillan({"watch", "--db", db, "--exec", c.program});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("quillan: --exec: cannot run " + c.says + "\n", r.err);
    EXPECT_FALSE(fs::exists(db));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillan::test
