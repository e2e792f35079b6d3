// --exec's runner with real processes: what a run is given, at most so many
// at once, a time limit that kills, failures on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "event_program.h"
#include "event_program_fields.h"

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

// An ending runner passes on nothing more, so the tests wait for the runs.
bool WaitIdle(EventProgram& runner) {
  for (int i = 0; i < 500; ++i) {
    if (runner.Idle()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

// The processes whose command line holds `marker`.
int ProcessesWith(const std::string& marker) {
  int found = 0;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "cmdline");
    std::string line(std::istreambuf_iterator<char>(in), {});
    for (char& c : line)
      if (c == '\0') c = ' ';
    if (line.find(marker) != std::string::npos) ++found;
  }
  return found;
}

bool NoneLeftWith(const std::string& marker) {
  for (int i = 0; i < 100; ++i) {
    if (ProcessesWith(marker) == 0) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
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
    ASSERT_TRUE(WaitIdle(runner));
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

// A real program records its arguments, its QUILLAN_* variables and its
// standard input. The watcher's own environment reaches it, but a variable
// of an event's field never does: a field the event lacks is empty.
TEST(EventProgram, ARunGetsTheEventAsArgumentsVariablesAndItsJsonLine) {
  const Scratch scratch;
  const std::string program = scratch.Script(
      "record", "out=\"$(dirname \"$0\")/$QUILLAN_EVENT\"\n"
                "printf '[%s]\\n' \"$#\" \"$@\" > \"$out.arguments\"\n"
                "env | grep '^QUILLAN_' | sort > \"$out.variables\"\n"
                "cat > \"$out.input\"\n");
  inventory::EventRow conflict;
  conflict.sequence = 7;
  conflict.sensor = "edge 1";
  conflict.kind = inventory::EventKind::kIpConflict;
  conflict.time = 1797500401025;
  conflict.mac = "02:5C:B1:20:05:00";
  conflict.model = "RG-73";
  conflict.ip = "192.168.1.20";
  conflict.adapter = "eth0";
  conflict.otherMac = "02:5C:B1:44:02:00";
  inventory::EventRow gone;
  gone.sequence = 8;
  gone.sensor = "edge 1";
  gone.kind = inventory::EventKind::kGone;
  gone.time = 1797500401025;
  gone.mac = "02:5C:B1:65:00:01";
  gone.model = "VB700";
  gone.ip = "192.168.1.99";
  gone.oldIp = "192.168.1.98";
  gone.adapter = "eth1";
  gone.oldAdapter = "eth0";
  gone.silentSince = 1797499801870;
  gone.vlan = 40;  // behind a trunk's tag
  struct Case {
    inventory::EventRow event;
    std::vector<std::string> arguments;
    std::string variables;
    std::string input;
  };
  const Case cases[] = {
      {conflict,
       {"[10]", "[ip-conflict]", "[02:5C:B1:20:05:00]", "[RG-73]", "[192.168.1.20]", "[]",
        "[eth0]", "[2026-12-17T09:40:01.025Z]", "[edge 1]", "[]", "[02:5C:B1:44:02:00]"},
       "QUILLAN_ADAPTER=eth0\nQUILLAN_DB=kept\nQUILLAN_EVENT=ip-conflict\n"
       "QUILLAN_IP=192.168.1.20\nQUILLAN_MAC=02:5C:B1:20:05:00\nQUILLAN_MODEL=RG-73\n"
       "QUILLAN_OLD_ADAPTER=\nQUILLAN_OLD_IP=\nQUILLAN_OTHER_MAC=02:5C:B1:44:02:00\n"
       "QUILLAN_SENSOR=edge 1\nQUILLAN_SEQUENCE=7\nQUILLAN_SILENT_SINCE=\n"
       "QUILLAN_TIME=2026-12-17T09:40:01.025Z\nQUILLAN_VLAN=\n",
       R"({"event":"ip-conflict","mac":"02:5C:B1:20:05:00","model":"RG-73","ip":"192.168.1.20",)"
       R"("old_ip":null,"adapter":"eth0","old_adapter":null,"time":"2026-12-17T09:40:01.025Z",)"
       R"("sensor":"edge 1","sequence":7,"other_mac":"02:5C:B1:44:02:00","silent_since":null,"vlan":null})"
       "\n"},
      {gone,
       {"[10]", "[gone]", "[02:5C:B1:65:00:01]", "[VB700]", "[192.168.1.99]", "[192.168.1.98]",
        "[eth1]", "[2026-12-17T09:40:01.025Z]", "[edge 1]", "[eth0]", "[]"},
       "QUILLAN_ADAPTER=eth1\nQUILLAN_DB=kept\nQUILLAN_EVENT=gone\nQUILLAN_IP=192.168.1.99\n"
       "QUILLAN_MAC=02:5C:B1:65:00:01\nQUILLAN_MODEL=VB700\nQUILLAN_OLD_ADAPTER=eth0\n"
       "QUILLAN_OLD_IP=192.168.1.98\nQUILLAN_OTHER_MAC=\nQUILLAN_SENSOR=edge 1\n"
       "QUILLAN_SEQUENCE=8\nQUILLAN_SILENT_SINCE=2026-12-17T09:30:01.870Z\n"
       "QUILLAN_TIME=2026-12-17T09:40:01.025Z\nQUILLAN_VLAN=40\n",
       R"({"event":"gone","mac":"02:5C:B1:65:00:01","model":"VB700","ip":"192.168.1.99",)"
       R"("old_ip":"192.168.1.98","adapter":"eth1","old_adapter":"eth0",)"
       R"("time":"2026-12-17T09:40:01.025Z","sensor":"edge 1","sequence":8,"other_mac":null,)"
       R"("silent_since":"2026-12-17T09:30:01.870Z","vlan":40})"
       "\n"},
  };
  // The watcher's own environment may hold other QUILLAN_ variables (the
  // test run's Wine prefix): the program is to see only these beside its own.
  std::vector<std::pair<std::string, std::string>> saved;
  for (char** e = environ; *e != nullptr; ++e)
    if (const std::string entry = *e; entry.rfind("QUILLAN_", 0) == 0) {
      const std::size_t eq = entry.find('=');
      saved.emplace_back(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
    }
  for (const auto& [name, value] : saved) unsetenv(name.c_str());
  setenv("QUILLAN_DB", "kept", 1);
  setenv("QUILLAN_OTHER_MAC", "from the watcher", 1);
  {
    EventProgram runner(program);
    for (const Case& c : cases) runner.Run(EventProgramRun(c.event));
    EXPECT_TRUE(WaitIdle(runner));
  }
  unsetenv("QUILLAN_DB");
  unsetenv("QUILLAN_OTHER_MAC");
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  for (const Case& c : cases) {
    const std::string kind = inventory::EventKindName(c.event.kind);
    SCOPED_TRACE(kind);
    std::vector<std::string> arguments;
    std::istringstream lines(Read(scratch.dir / (kind + ".arguments")));
    for (std::string line; std::getline(lines, line);) arguments.push_back(line);
    EXPECT_EQ(c.arguments, arguments);
    EXPECT_EQ(c.variables, Read(scratch.dir / (kind + ".variables")));
    EXPECT_EQ(c.input, Read(scratch.dir / (kind + ".input")));
  }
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
      EXPECT_TRUE(WaitIdle(runner));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("quillan: --exec: ")) << err;
    EXPECT_NE(std::string::npos, err.find(c.says)) << err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

// What a run starts in the background goes with the run's group: when the
// run exits, when it is killed for its time, and, for what left the group,
// when the runner ends. Each sleep is marked with a time no other process
// uses.
TEST(EventProgram, NothingARunStartsOutlivesIt) {
  const Scratch scratch;
  struct Case {
    const char* name;
    const char* body;  // MARK stands for the marked sleep
    bool checkWhileRunning;  // else once the runner has ended
  };
  const Case cases[] = {
      {"exits", "MARK &\nMARK &\nexit 0\n", true},
      {"overruns", "MARK &\nMARK\n", true},
      {"leaves its group", "setsid MARK &\nsetsid sh -c 'MARK & MARK' &\nexit 0\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = "sleep 3600." + std::to_string(getpid()) + std::to_string(++n);
    std::string body = c.body;
    for (std::size_t at; (at = body.find("MARK")) != std::string::npos;)
      body.replace(at, 4, marker);
    const std::string program = scratch.Script("spawns" + std::to_string(n), body);
    testing::internal::CaptureStderr();
    {
      EventProgram runner(program, EventProgramLimits{4, milliseconds(500), 100});
      runner.Run({"new"});
      EXPECT_TRUE(WaitIdle(runner));
      if (c.checkWhileRunning) EXPECT_TRUE(NoneLeftWith(marker));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(NoneLeftWith(marker));
  }
}

// A stop with runs hanging and thousands waiting: the runner ends within
// its grace time, starts none of those waiting, and counts both.
TEST(EventProgram, EndingStartsNothingMoreAndKillsHangingRunsQuickly) {
  const Scratch scratch;
  const std::string marker = "sleep 3600." + std::to_string(getpid()) + "9";
  const std::string program = scratch.Script("hangs", marker + " &\n" + marker + "\n");
  testing::internal::CaptureStderr();
  auto runner = std::make_unique<EventProgram>(program);
  for (int i = 0; i < 5000; ++i) runner->Run({"new", std::to_string(i)});
  for (int i = 0; i < 250 && ProcessesWith(marker) < 8; ++i)
    std::this_thread::sleep_for(milliseconds(20));
  const auto stopped = std::chrono::steady_clock::now();
  runner->End();
  runner->Run({"new", "late"});
  runner.reset();
  const auto ending = std::chrono::steady_clock::now() - stopped;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(ending, std::chrono::seconds(2));
  EXPECT_NE(err.find("--exec: 4997 events not passed to " + program + ": the watcher was ending"),
            std::string::npos) << err;
  EXPECT_NE(err.find("--exec: 4 runs of " + program + " killed unfinished"), std::string::npos)
      << err;
  EXPECT_TRUE(NoneLeftWith(marker));
}

TEST(EventProgram, ProgramFaultNamesWhatCannotRun) {
  const Scratch scratch;
  const std::string runnable = scratch.Script("runnable", "exit 0\n");
  const std::string plain = (scratch.dir / "plain").string();
  std::ofstream(plain) << "#!/bin/sh\n";
  struct Case {
    std::string program;
    const char* fault;  // empty: none
  };
  const Case cases[] = {
      {runnable, ""},
      {"sh", ""},
      {(scratch.dir / "missing").string(), "No such file or directory"},
      {plain, "Permission denied"},
      {scratch.dir.string(), "not a regular file"},
      {"quillan-no-such-program", "no executable file of that name in PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string fault = ProgramFault(c.program);
    if (*c.fault == '\0')
      EXPECT_EQ("", fault);
    else
      EXPECT_EQ(c.program + ": " + c.fault, fault);
  }
}

}  // namespace
}  // namespace quillan::cli
