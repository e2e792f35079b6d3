#include "log_flusher.h"

namespace quillan {

bool LogFlusher::Start() {
  if (thread_ != nullptr) return true;
  stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (stop_ == nullptr) return false;
  thread_ = CreateThread(nullptr, 0, &LogFlusher::Run, this, 0, nullptr);
  if (thread_ != nullptr) return true;
  CloseHandle(stop_);
  stop_ = nullptr;
  return false;
}

void LogFlusher::Stop() {
  if (thread_ == nullptr) return;
  SetEvent(stop_);
  // The thread takes only the log's lock, which no holder keeps while it
  // waits for anything: a plain wait cannot hang.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  CloseHandle(stop_);
  thread_ = nullptr;
  stop_ = nullptr;
}

DWORD WINAPI LogFlusher::Run(LPVOID self) {
  auto* flusher = static_cast<LogFlusher*>(self);
  while (WaitForSingleObject(flusher->stop_, kLogFlushIntervalMs) == WAIT_TIMEOUT)
    flusher->log_.Flush();
  return 0;
}

}  // namespace quillan
