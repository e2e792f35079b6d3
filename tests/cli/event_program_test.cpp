// --exec's runner with real processes: at most so many at once, a time
// limit that kills, failures on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "event_program.h"

namespace quillan::cli {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct Scratch {
  Scratch() : dir(fs::temp_directory_path() / ("quillan-exec-" + std::to_string(getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  std::string Script(const std::string& name, const std::string& body) const {
    const std::string path = (dir / name).string();
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  fs::path dir;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each run appends "+" when it starts and "-" when it ends; the most runs
// under way at once is the deepest point of that walk.
TEST(EventProgram, RunsEveryEventWithAtMostFourAtOnce) {
  const Scratch scratch;
  const std::string log = (scratch.dir / "log").string();
  const std::string program =
      scratch.Script("record", "echo + >> '" + log + "'; sleep 0.2; echo - >> '" + log + "'\n");
  {
    EventProgram runner(program);
    for (int i = 0; i < 10; ++i) runner.Run({"new", std::to_string(i)});
  }
  int depth = 0, deepest = 0, runs = 0;
  for (char c : Read(log)) {
    if (c == '+') ++runs, deepest = std::max(deepest, ++depth);
    if (c == '-') --depth;
  }
  EXPECT_EQ(10, runs);
  EXPECT_EQ(0, depth);
  EXPECT_EQ(4, deepest);
}

TEST(EventProgram, FailuresAndOverrunsAreReportedOnStandardError) {
  const Scratch scratch;
  struct Case {
    std::string program;
    std::string says;
  };
  const Case cases[] = {
      {scratch.Script("fails", "exit 3\n"), "failed: exit status 3"},
      {scratch.Script("hangs", "sleep 30\n"), "ran longer than 300 ms and was killed"},
      {(scratch.dir / "missing").string(), "cannot run " + (scratch.dir / "missing").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    {
      EventProgram runner(c.program, EventProgramLimits{4, milliseconds(300), 100});
      runner.Run({"new"});
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("quillan: --exec: ")) << err;
    EXPECT_NE(std::string::npos, err.find(c.says)) << err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace quillan::cli
