// --exec: one run of the user's program per committed event, with fixed
// arguments, variables and input and no shell between, at most four at once, each in a process
// group of its own that is ended with the run (at its exit or after 30
// seconds). A program that fails is reported on standard error and changes
// nothing else: the inventory does not wait for it. Nothing a run starts
// outlives the runner, even what left the run's group.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillan::cli {

struct EventProgramLimits {
  std::size_t atOnce = 4;
  std::chrono::milliseconds timeLimit{30000};
  std::size_t queued = 10000;  // runs waiting beyond these are left out, and said so
  // How long runs under way may go on once the runner is asked to end.
  std::chrono::milliseconds endGrace{500};
};

// What one run is given besides the program's name.
struct ProgramRun {
  std::vector<std::string> arguments;
  // NAME=value: each replaces a variable of that name in the watcher's own
  // environment, which the run gets besides.
  std::vector<std::string> environment;
  std::string input;  // the run's standard input, whole
};

// Empty when `program` names an executable file (looked up in PATH when it
// has no slash), else what is wrong with it.
std::string ProgramFault(const std::string& program);

class EventProgram {
 public:
  EventProgram(std::string program, EventProgramLimits limits = {});
  // End(), then waits for it: runs still waiting are not started, runs
  // under way get the grace time and then their groups are killed, then
  // whatever the runs started that is still about; each count on standard
  // error.
  ~EventProgram();
  EventProgram(const EventProgram&) = delete;
  EventProgram& operator=(const EventProgram&) = delete;

  // Queues one run; once the runner is ending, counts it as not run.
  void Run(ProgramRun run);
  // A run with these arguments alone, its standard input empty.
  void Run(std::vector<std::string> arguments) { Run(ProgramRun{std::move(arguments), {}, {}}); }
  // Starts ending without waiting: the watcher calls it on a stop signal so
  // that the grace time runs beside its own ending.
  void End();
  // True when no run waits or is under way.
  bool Idle();

 private:
  enum class Killed { kNo, kOverTime, kEnding };
  struct Child {
    int pid;
    std::chrono::steady_clock::time_point started;
    Killed killed;
  };
  void Loop();
  void Start(ProgramRun run);
  void Reap();
  void ReapAdopted();
  void KillAll();

  std::string program_;
  EventProgramLimits limits_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<ProgramRun> waiting_;
  std::size_t leftOut_ = 0;   // the queue was full
  std::size_t notRun_ = 0;    // the runner was ending
  std::size_t cutShort_ = 0;  // under way when the grace time was over
  bool ending_ = false;
  std::chrono::steady_clock::time_point endBy_;
  std::size_t runningCount_ = 0;  // running_.size(), for Idle()
  std::vector<Child> running_;    // the loop's own
  std::thread thread_;
};

}  // namespace quillan::cli
