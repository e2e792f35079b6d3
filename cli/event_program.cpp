#include "event_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "messages.h"

extern char** environ;

namespace quillan::cli {
namespace {

// How often finished runs are collected and overdue ones looked for.
constexpr std::chrono::milliseconds kPollEvery{20};

std::string ExitText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::string LimitText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

EventProgram::EventProgram(std::string program, EventProgramLimits limits)
    : program_(std::move(program)), limits_(limits), thread_([this] { Loop(); }) {}

EventProgram::~EventProgram() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
    endBy_ = std::chrono::steady_clock::now() + limits_.timeLimit;
  }
  wake_.notify_one();
  thread_.join();
  if (leftOut_ > 0)
    PrintMessage("--exec: " + std::to_string(leftOut_) + " event" + (leftOut_ == 1 ? "" : "s") +
                 " not passed to " + program_);
}

void EventProgram::Run(std::vector<std::string> arguments) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (waiting_.size() >= limits_.queued) {
      ++leftOut_;
      return;
    }
    waiting_.push_back(std::move(arguments));
  }
  wake_.notify_one();
}

// The child gets the arguments as they are, each one word, with the signal
// state of a fresh process, standard input from /dev/null, its output on our
// standard error (standard output carries the events), no other descriptor
// of ours, and a process group of its own, so that a time-out ends whatever
// it started.
void EventProgram::Start(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  argv.push_back(program_.data());
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, STDERR_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                            POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, program_.c_str(), &files, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  if (failed != 0) {
    PrintMessage("--exec: cannot run " + program_ + ": " + ErrorText(failed));
    return;
  }
  running_.push_back(Child{pid, std::chrono::steady_clock::now(), false});
}

void EventProgram::Reap() {
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < running_.size();) {
    Child& c = running_[i];
    int status = 0;
    const pid_t done = waitpid(c.pid, &status, WNOHANG);
    if (done == c.pid || (done < 0 && errno == ECHILD)) {
      if (c.killed)
        PrintMessage("--exec: " + program_ + " ran longer than " + LimitText(limits_.timeLimit) +
                     " and was killed");
      else if (done == c.pid && status != 0)
        PrintMessage("--exec: " + program_ + " failed: " + ExitText(status));
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!c.killed && now - c.started >= limits_.timeLimit) {
      kill(-c.pid, SIGKILL);
      c.killed = true;
    }
    ++i;
  }
}

void EventProgram::Loop() {
  for (;;) {
    Reap();
    std::vector<std::string> next;
    bool have = false;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // An ending watcher still passes on what waits, for one time limit.
      if (ending_ && !waiting_.empty() && std::chrono::steady_clock::now() >= endBy_) {
        leftOut_ += waiting_.size();
        waiting_.clear();
      }
      if (running_.size() < limits_.atOnce && !waiting_.empty()) {
        next = std::move(waiting_.front());
        waiting_.pop_front();
        have = true;
      } else if (ending_ && running_.empty()) {
        return;
      } else {
        // Nothing to start now: sleep until a run is queued or, while runs
        // are out, until the next look at them.
        if (running_.empty())
          wake_.wait(hold, [this] { return ending_ || !waiting_.empty(); });
        else
          wake_.wait_for(hold, kPollEvery);
      }
    }
    if (have) Start(std::move(next));
  }
}

}  // namespace quillan::cli
