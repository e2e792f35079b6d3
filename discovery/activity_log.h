// The activity log: an append-only text file written from two threads.
#pragma once

#include <cstdio>
#include <mutex>

#include "log_format.h"

namespace quillan {

class ActivityLog {
 public:
  ActivityLog() = default;
  ~ActivityLog() { Close(); }
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  // Opens `path` for appending (created when missing) and writes the start
  // line. Returns false, leaving the log closed, when the file cannot be
  // opened.
  bool Open(const char* path);
  bool IsOpen() const;

  // One time-stamped entry, written with one call; does nothing while closed.
  // Calls from different threads are serialised, so lines never mix.
  void WriteLogLine(const char* text);

  // Flushes and closes; later writes do nothing.
  void Close();

 private:
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace quillan
