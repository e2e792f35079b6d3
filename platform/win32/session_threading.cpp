#include "session_threading.h"

#include <process.h>

#include <cstdint>

namespace quillan {
namespace {

constexpr char kStartEventName[] = "ThreadStartCap";
// How long a waiter sleeps between looks at its own flag when the event may
// have been taken by another copy of the program, or was never made.
constexpr DWORD kStartLookMs = 20;

// Waits up to `ms` for `object` (none: only the time) while answering sent
// messages; returns when the object is signalled or the time has passed.
void WaitAnswering(HANDLE object, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    const DWORD left = ms == INFINITE ? INFINITE : spent < ms ? ms - spent : 0;
    const DWORD count = object != nullptr ? 1 : 0;
    const DWORD woke = MsgWaitForMultipleObjects(count, &object, FALSE, left, QS_SENDMESSAGE);
    if (woke != WAIT_OBJECT_0 + count) return;  // signalled, timed out or failed
    // Peeking delivers the messages sent to this thread; nothing is removed.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

StartSignal::StartSignal()
    : event_(CreateEventA(nullptr, FALSE, FALSE, kStartEventName)) {}

StartSignal::~StartSignal() {
  if (event_ != nullptr) CloseHandle(event_);
}

void StartSignal::Set() {
  started_.store(true, std::memory_order_release);
  if (event_ != nullptr) SetEvent(event_);
}

void StartSignal::Wait() {
  while (!started_.load(std::memory_order_acquire)) WaitAnswering(event_, kStartLookMs);
}

namespace {
struct ThreadCall {
  void (*procedure)(void*);
  void* parameter;
};

unsigned __stdcall RunCall(void* call) {
  const ThreadCall c = *static_cast<ThreadCall*>(call);
  delete static_cast<ThreadCall*>(call);
  c.procedure(c.parameter);
  return 0;
}
}  // namespace

bool SessionThread::Begin(void (*procedure)(void*), void* parameter) {
  Close();
  auto* call = new ThreadCall{procedure, parameter};
  // The C run time's own start keeps its per-thread state right.
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, &RunCall, call, 0, nullptr);
  if (handle == 0) {
    delete call;
    return false;
  }
  handle_ = reinterpret_cast<HANDLE>(handle);
  return true;
}

bool SessionThread::Running() const {
  return handle_ != nullptr && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
}

void SessionThread::WaitEnded() {
  if (handle_ != nullptr) WaitAnswering(handle_, INFINITE);
}

void SessionThread::Close() {
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace quillan
