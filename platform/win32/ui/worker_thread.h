// A worker thread that can be waited for: its handle is kept until Close.
#pragma once

#include <windows.h>

namespace quillan {

class CWorkerThread {
 public:
  using Procedure = unsigned(__stdcall*)(void*);
  CWorkerThread() = default;
  ~CWorkerThread() { Close(); }
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // Starts `procedure(parameter)` at normal priority with the default stack.
  // False when no thread could be created. Any earlier handle is closed.
  bool Begin(Procedure procedure, void* parameter);

  bool Exists() const { return m_handle != nullptr; }
  // True while the thread has not ended.
  bool Running() const;
  HANDLE Handle() const { return m_handle; }
  void Close();

 private:
  HANDLE m_handle = nullptr;
};

// Waits for `object` to be signalled while handling the messages that other
// threads send to this thread's windows, so a sender waiting on this thread
// gets its answer. Posted messages stay queued.
void WaitHandlingSentMessages(HANDLE object);

}  // namespace quillan
