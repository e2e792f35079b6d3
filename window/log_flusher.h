// Keeps the activity log's time limit: a thread that writes the log's held
// entries to the file every half of kLogHoldLimitMs, so an entry is in the
// file within the limit even when no further entry comes and whatever the
// window's thread is busy with.
#pragma once

#include <windows.h>

#include "activity_log.h"

namespace quillan {

inline constexpr DWORD kLogFlushIntervalMs = kLogHoldLimitMs / 2;

class LogFlusher {
 public:
  explicit LogFlusher(ActivityLog& log) : log_(log) {}
  ~LogFlusher() { Stop(); }
  LogFlusher(const LogFlusher&) = delete;
  LogFlusher& operator=(const LogFlusher&) = delete;

  // False when no thread could be made: the log is then written when its
  // held bytes fill, at the window's flushes and at the close.
  bool Start();
  // Returns once the thread has ended.
  void Stop();

 private:
  static DWORD WINAPI Run(LPVOID self);

  ActivityLog& log_;
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace quillan
