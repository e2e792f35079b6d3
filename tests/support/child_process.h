// Runs a program the way a user does and captures what it prints, for tests
// of the front end's real binary.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quillan::test {

struct ProcessResult {
  bool exited = false;  // false: ended by a signal (or still running at the limit)
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

struct ChildOptions {
  // Standard error on a pseudo-terminal instead of a pipe.
  bool stderrIsTerminal = false;
};

class ChildProcess {
 public:
  enum class Stream { kOut, kErr };

  explicit ChildProcess(const std::vector<std::string>& argv, ChildOptions options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until `text` has appeared on `stream`; false when it has
  // not within `limit` (or the program ended without it).
  bool WaitFor(Stream stream, const std::string& text, std::chrono::milliseconds limit);
  // Reads output until `stream` holds `lines` complete lines.
  bool WaitForLines(Stream stream, std::size_t lines, std::chrono::milliseconds limit);

  void Signal(int signal);
  // Closes our end of the program's standard output, as a reader that has
  // seen enough does (`quillan scan | head -1`).
  void CloseOut();

  // Waits for the end and collects the rest of the output; kills the program
  // when it has not ended within `limit`.
  ProcessResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // When the end was seen (valid after Wait).
  std::chrono::steady_clock::time_point EndTime() const { return endTime_; }

  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }

 private:
  // Reads what is there, waiting at most `limit`; false once both streams ended.
  bool Pump(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  std::chrono::steady_clock::time_point endTime_;
};

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         ChildOptions options = {});

}  // namespace quillan::test
