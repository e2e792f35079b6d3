#include "worker_thread.h"

#include <process.h>

#include <cstdint>

namespace quillan {

bool CWorkerThread::Begin(Procedure procedure, void* parameter) {
  Close();
  // The C run time's own start keeps its per-thread state right.
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, procedure, parameter, 0, nullptr);
  m_handle = reinterpret_cast<HANDLE>(handle);
  return m_handle != nullptr;
}

bool CWorkerThread::Running() const {
  return m_handle != nullptr && WaitForSingleObject(m_handle, 0) == WAIT_TIMEOUT;
}

void CWorkerThread::Close() {
  if (m_handle != nullptr) CloseHandle(m_handle);
  m_handle = nullptr;
}

void WaitHandlingSentMessages(HANDLE object) {
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_SENDMESSAGE);
    if (woke != WAIT_OBJECT_0 + 1) return;  // signalled, or the wait failed
    // Peeking delivers the messages sent to this thread; nothing is removed.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace quillan
