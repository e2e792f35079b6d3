/*
 * Starts a program with its output and error streams connected to this process and gathers what it
 * prints. Pump does the reading: it polls both descriptors and appends to one buffer per stream,
 * and the waiting methods call it until their condition holds, time runs out or both streams have
 * ended. A descriptor of -1 marks a stream as ended, and a pid_ of -1 marks a child that has been
 * reaped. Wait comes last, as it drains the streams before it collects the exit status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quillan::test {
namespace {

using Clock = std::chrono::steady_clock;

// The message is built from errno, so call this before anything else can change it.
[[noreturn]] void Abort(const char* what) {
  std::fprintf(stderr, "child process: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

// A pseudo-terminal: returns the controlling side and opens the other side
// into `slave`. Holding the other side open until the child has it keeps the
// controlling side from reporting an end before the child has started.
int OpenTerminal(int& slave) {
  // O_NOCTTY keeps the new terminal from becoming this process's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Abort("posix_openpt");
  slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) Abort("open pty");
  return master;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, ChildOptions options) {
  int outPipe[2];
  int errPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0) Abort("pipe");
  if (options.stderrIsTerminal) {
    errFd_ = OpenTerminal(errPipe[1]);
  } else {
    if (pipe2(errPipe, O_CLOEXEC) != 0) Abort("pipe");
    errFd_ = errPipe[0];
  }
  outFd_ = outPipe[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a child that reads it sees the end at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lose the close-on-exec flag, while the original descriptors keep it
  // and vanish at exec.
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  // The child starts with default signal handling and nothing blocked, as
  // from a shell.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The pointers refer to the caller's strings, which outlive the spawn call; the list must end
  // with a null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
  const int status = posix_spawn(&pid_, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Our copies of the write ends must go, or the pipes would never report their end after the
  // child has exited.
  close(outPipe[1]);
  close(errPipe[1]);
  if (status != 0) {
    // posix_spawn returns its error number, and Abort reads errno.
    errno = status;
    Abort(args[0]);
  }
}

ChildProcess::~ChildProcess() {
  // After Wait pid_ is -1 and this is skipped; otherwise the child is killed and reaped so that no
  // zombie stays behind.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

void ChildProcess::CloseOut() {
  if (outFd_ >= 0) close(outFd_);
  // poll ignores a negative descriptor and Pump counts the stream as ended. Text already gathered
  // stays in out_.
  outFd_ = -1;
}

bool ChildProcess::Pump(std::chrono::milliseconds limit) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) return false;
  const int ready = poll(fds, 2, static_cast<int>(limit.count()));
  // A timeout or an interrupted poll is not an end: the streams are still open and the caller
  // checks its own deadline.
  if (ready <= 0) return true;
  int* fdOf[2] = {&outFd_, &errFd_};
  std::string* textOf[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char chunk[65536];
    // One read per ready stream and call; it returns what is there, and any remainder makes the
    // next poll return at once.
    const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
    if (n > 0) {
      textOf[i]->append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // End of a pipe, or EIO once a terminal's last writer has gone.
      close(fds[i].fd);
      *fdOf[i] = -1;
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

bool ChildProcess::WaitFor(Stream stream, const std::string& text,
                           std::chrono::milliseconds limit) {
  const std::string& s = stream == Stream::kOut ? out_ : err_;
  const auto deadline = Clock::now() + limit;
  // The whole buffer is searched, so text that arrived during an earlier call counts immediately.
  while (s.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0 || !Pump(left)) return s.find(text) != std::string::npos;
  }
  return true;
}

bool ChildProcess::WaitForLines(Stream stream, std::size_t lines,
                                std::chrono::milliseconds limit) {
  const std::string& s = stream == Stream::kOut ? out_ : err_;
  const auto count = [&] {
    std::size_t n = 0;
    // Only finished lines count: "a\nb" is one line.
    for (char c : s) n += c == '\n';
    return n;
  };
  const auto deadline = Clock::now() + limit;
  while (count() < lines) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0 || !Pump(left)) return count() >= lines;
  }
  return true;
}

void ChildProcess::Signal(int signal) {
  // The check matters after Wait, since kill with pid -1 would signal every process it may reach.
  if (pid_ > 0) kill(pid_, signal);
}

ProcessResult ChildProcess::Wait(std::chrono::milliseconds limit) {
  ProcessResult result;
  const auto deadline = Clock::now() + limit;
  bool killed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0 && !killed) {
      kill(pid_, SIGKILL);
      killed = true;
    }
    // After the kill, reading goes on in steps of 100 ms until both streams end, so output written
    // before it is still collected.
    if (!Pump(left.count() > 0 ? left : std::chrono::milliseconds(100))) break;
  }
  endTime_ = Clock::now();
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // An exit with code 3 in time gives exited true, exitCode 3 and signal 0. A child killed at the
  // limit gives exited false, exitCode -1 and signal 9.
  result.exited = WIFEXITED(status) && !killed;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = out_;
  result.err = err_;
  return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         ChildOptions options) {
  ChildProcess child(argv, options);
  return child.Wait();
}

}  // namespace quillan::test
