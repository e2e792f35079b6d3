// The activity log: an append-only text file written from two threads.
// Entries are held in memory and reach the file in large writes: when the
// held bytes fill kHeldLogBytes, at every Flush and at Close. An owner that
// promises kLogHoldLimitMs flushes often enough (the window does, from a
// thread of its own).
#pragma once

#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "log_format.h"

namespace quillan {

inline constexpr std::size_t kHeldLogBytes = 64 * 1024;
// How long an entry may wait in memory before it is in the file.
inline constexpr int kLogHoldLimitMs = 100;

class ActivityLog {
 public:
  ActivityLog() = default;
  ~ActivityLog() { Close(); }
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  // Opens `path` for appending (created when missing) and writes the start
  // line to the file. Returns false, leaving the log closed, when the file
  // cannot be opened.
  bool Open(const char* path);
  bool IsOpen() const;

  // One time-stamped entry, composed whole; does nothing while closed. Calls
  // from different threads are serialised, so lines never mix.
  void WriteLogLine(const char* text);

  // Writes the held entries to the file.
  void Flush();

  // Flushes and closes; later writes do nothing.
  void Close();

 private:
  void WriteHeld();  // with mutex_ held
  const LogTime& StampFor(std::time_t now);

  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::vector<char> held_;
  std::size_t heldLength_ = 0;
  // The local time of the last stamped second: a flood stamps thousands of
  // entries within one second, and the conversion costs more than the entry.
  std::time_t stampSecond_ = -1;
  LogTime stamp_{};
};

}  // namespace quillan
