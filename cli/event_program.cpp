#include "event_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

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

std::string Plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string ExecutableFault(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return ErrorText(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (access(path.c_str(), X_OK) != 0) return ErrorText(errno);
  return "";
}

// The processes this one is parent of, adopted ones included (each thread
// has its own list).
std::vector<pid_t> OwnChildren() {
  std::vector<pid_t> children;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return children;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t pid; list >> pid;) children.push_back(pid);
  }
  closedir(tasks);
  return children;
}

// The watcher's environment without the variables `run` sets, then those.
std::vector<char*> Environment(std::vector<std::string>& run) {
  std::vector<char*> envp;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string_view variable(*v);
    const std::string_view name = variable.substr(0, variable.find('='));
    bool replaced = false;
    for (const std::string& own : run)
      replaced = replaced || (own.size() > name.size() && own.compare(0, name.size(), name) == 0 &&
                              own[name.size()] == '=');
    if (!replaced) envp.push_back(*v);
  }
  for (std::string& own : run) envp.push_back(own.data());
  envp.push_back(nullptr);
  return envp;
}

// A file in memory holding `text`, read from its start; -1 and errno when
// none can be made.
int InputFile(const std::string& text) {
  const int fd = memfd_create("quillan-event", MFD_CLOEXEC);
  if (fd < 0) return -1;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

std::string ProgramFault(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    const std::string fault = ExecutableFault(program);
    return fault.empty() ? "" : program + ": " + fault;
  }
  const char* path = std::getenv("PATH");
  const std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t from = 0;;) {
    const std::size_t to = directories.find(':', from);
    const std::string dir = directories.substr(from, to - from);
    if (ExecutableFault((dir.empty() ? "." : dir) + "/" + program).empty()) return "";
    if (to == std::string::npos) break;
    from = to + 1;
  }
  return program + ": no executable file of that name in PATH";
}

EventProgram::EventProgram(std::string program, EventProgramLimits limits)
    : program_(std::move(program)), limits_(limits) {
  // What leaves a run's group (a daemon) comes back to us when its parent
  // dies, rather than to init, so that it can be ended with the runner.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  thread_ = std::thread([this] { Loop(); });
}

EventProgram::~EventProgram() {
  End();
  thread_.join();
  KillAll();
  if (leftOut_ > 0)
    PrintMessage("--exec: " + Plural(leftOut_, "event") + " not passed to " + program_ +
                 ": more than " + std::to_string(limits_.queued) + " runs were waiting");
  if (notRun_ > 0)
    PrintMessage("--exec: " + Plural(notRun_, "event") + " not passed to " + program_ +
                 ": the watcher was ending");
  if (cutShort_ > 0)
    PrintMessage("--exec: " + Plural(cutShort_, "run") + " of " + program_ +
                 " killed unfinished: the watcher was ending");
}

void EventProgram::End() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (ending_) return;
    ending_ = true;
    endBy_ = std::chrono::steady_clock::now() + limits_.endGrace;
    notRun_ += waiting_.size();
    waiting_.clear();
  }
  wake_.notify_one();
}

bool EventProgram::Idle() {
  const std::lock_guard<std::mutex> hold(lock_);
  return waiting_.empty() && runningCount_ == 0;
}

void EventProgram::Run(ProgramRun run) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (ending_) {
      ++notRun_;
      return;
    }
    if (waiting_.size() >= limits_.queued) {
      ++leftOut_;
      return;
    }
    waiting_.push_back(std::move(run));
  }
  wake_.notify_one();
}

// The child gets the arguments as they are, each one word, with the signal
// state of a fresh process, its input from a file in memory (so that its
// start never waits on it being read, however long it is), its output on
// our standard error (standard output carries the events), no other
// descriptor of ours, and a process group of its own, so that a time-out
// ends whatever it started.
void EventProgram::Start(ProgramRun run) {
  std::vector<char*> argv;
  argv.push_back(program_.data());
  for (std::string& a : run.arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp = Environment(run.environment);

  const int input = InputFile(run.input);
  if (input < 0) {
    PrintMessage("--exec: cannot run " + program_ + ": " + ErrorText(errno));
    return;
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, input, STDIN_FILENO);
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
  const int failed = posix_spawnp(&pid, program_.c_str(), &files, &attributes, argv.data(),
                                  envp.data());
  close(input);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  if (failed != 0) {
    PrintMessage("--exec: cannot run " + program_ + ": " + ErrorText(failed));
    return;
  }
  running_.push_back(Child{pid, std::chrono::steady_clock::now(), Killed::kNo});
}

// A run is seen to end without being collected (WNOWAIT), so that its
// group's number stays its own while the group is killed: whatever the run
// left behind in it goes with it.
void EventProgram::Reap() {
  const auto now = std::chrono::steady_clock::now();
  bool overGrace = false;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    overGrace = ending_ && now >= endBy_;
  }
  for (std::size_t i = 0; i < running_.size();) {
    Child& c = running_[i];
    siginfo_t info{};
    const int looked = waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (looked == 0 && info.si_pid == c.pid) {
      kill(-c.pid, SIGKILL);
      int status = 0;
      waitpid(c.pid, &status, 0);
      if (c.killed == Killed::kOverTime)
        PrintMessage("--exec: " + program_ + " ran longer than " + LimitText(limits_.timeLimit) +
                     " and was killed");
      else if (c.killed == Killed::kEnding)
        ++cutShort_;
      else if (status != 0)
        PrintMessage("--exec: " + program_ + " failed: " + ExitText(status));
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (looked < 0 && errno == ECHILD) {  // collected elsewhere; nothing to end
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (c.killed == Killed::kNo && (overGrace || now - c.started >= limits_.timeLimit)) {
      kill(-c.pid, SIGKILL);
      c.killed = overGrace ? Killed::kEnding : Killed::kOverTime;
    }
    ++i;
  }
  ReapAdopted();
  const std::lock_guard<std::mutex> hold(lock_);
  runningCount_ = running_.size();
}

// Collects what came back to us from outside the runs' groups once it has
// ended; runs are left to Reap.
void EventProgram::ReapAdopted() {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
    for (const Child& c : running_)
      if (c.pid == info.si_pid) return;
    waitpid(info.si_pid, nullptr, 0);
  }
}

// Once the runs are collected: ends what they started that left their
// groups, and what that started in turn as it comes back to us.
void EventProgram::KillAll() {
  for (;;) {
    for (const pid_t pid : OwnChildren()) kill(pid, SIGKILL);
    if (waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) return;
  }
}

void EventProgram::Loop() {
  for (;;) {
    Reap();
    ProgramRun next;
    bool have = false;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (running_.size() < limits_.atOnce && !waiting_.empty()) {
        next = std::move(waiting_.front());
        waiting_.pop_front();
        have = true;
        ++runningCount_;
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
