// --exec: one run of the user's program per committed event, with fixed
// arguments and no shell between, at most four at once, each killed after
// 30 seconds. A program that fails is reported on standard error and
// changes nothing else: the inventory does not wait for it.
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
};

class EventProgram {
 public:
  EventProgram(std::string program, EventProgramLimits limits = {});
  // Starts the runs still waiting for at most one time limit more, waits
  // for those under way (each within its time limit); runs left waiting
  // after that are left out and counted on standard error.
  ~EventProgram();
  EventProgram(const EventProgram&) = delete;
  EventProgram& operator=(const EventProgram&) = delete;

  // Queues one run with these arguments after the program's name.
  void Run(std::vector<std::string> arguments);

 private:
  struct Child {
    int pid;
    std::chrono::steady_clock::time_point started;
    bool killed;
  };
  void Loop();
  void Start(std::vector<std::string> arguments);
  void Reap();

  std::string program_;
  EventProgramLimits limits_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::vector<std::string>> waiting_;
  std::size_t leftOut_ = 0;
  bool ending_ = false;
  std::chrono::steady_clock::time_point endBy_;
  std::vector<Child> running_;  // the loop's own
  std::thread thread_;
};

}  // namespace quillan::cli
