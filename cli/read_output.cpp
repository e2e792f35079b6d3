#include "read_output.h"

#include <signal.h>
#include <sys/stat.h>

namespace quillan::cli {
namespace {

bool IsRegularFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

volatile sig_atomic_t stopped = 0;
struct sigaction previousInt {};
struct sigaction previousTerm {};
struct sigaction previousPipe {};

void TakeStop(int) { stopped = 1; }

}  // namespace

ReadOutput::ReadOutput(int fd, std::FILE* input)
    : out_(fd),
      streaming_(!IsRegularFile(fd) || input == nullptr || !IsRegularFile(fileno(input))),
      lastFlush_(std::chrono::steady_clock::now()) {}

bool ReadOutput::Flush(std::chrono::steady_clock::time_point now) {
  lastFlush_ = now;
  if (!out_.Flush()) return false;
  written_ += pending_;
  pending_ = 0;
  return true;
}

ReadStopSignals::ReadStopSignals() {
  stopped = 0;
  struct sigaction stop {};
  stop.sa_handler = TakeStop;
  sigemptyset(&stop.sa_mask);
  // No SA_RESTART: a read that waits for the stream returns, and the reading
  // ends there.
  stop.sa_flags = 0;
  sigaction(SIGINT, &stop, &previousInt);
  sigaction(SIGTERM, &stop, &previousTerm);
  // A reader that went away shows as a failed write.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previousPipe);
}

ReadStopSignals::~ReadStopSignals() {
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
}

bool ReadStopSignals::Stopped() { return stopped != 0; }

}  // namespace quillan::cli
