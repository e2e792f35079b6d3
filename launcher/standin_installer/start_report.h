// A plain-text record of how a process was started, for the programs that the
// launcher starts in tests: one "key=value" line each, appended to a file named
// by an environment variable.
#pragma once

#include <string>
#include <utility>

namespace quillan::launcher {

// The value of an environment variable; empty when it is not set.
std::string Environment(const char* name);

// Appends "key=value" lines to the report at `path`.
class StartReport {
 public:
  explicit StartReport(std::string path) : path_(std::move(path)) {}

  void Line(const std::string& key, const std::string& value) const;
  // The time now, in the system clock's 100-nanosecond ticks, so that reports
  // of different processes can be ordered.
  void Time(const std::string& key) const;
  // Command line, STARTUPINFO flags and show command, current directory.
  void HowStarted() const;

 private:
  std::string path_;
};

}  // namespace quillan::launcher
