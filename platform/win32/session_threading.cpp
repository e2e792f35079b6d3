#include "session_threading.h"

#include <windows.h>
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

struct SessionLock::Impl {
  CRITICAL_SECTION section;
};

SessionLock::SessionLock() : impl_(new Impl) { InitializeCriticalSection(&impl_->section); }

SessionLock::~SessionLock() {
  DeleteCriticalSection(&impl_->section);
  delete impl_;
}

void SessionLock::Enter() { EnterCriticalSection(&impl_->section); }
void SessionLock::Leave() { LeaveCriticalSection(&impl_->section); }

// The program reads the stop flag inside its critical section, as it writes it.
bool ReadStopFlag(SessionLock& lock, const std::atomic<bool>& flag) {
  lock.Enter();
  const bool value = flag.load(std::memory_order_relaxed);
  lock.Leave();
  return value;
}

// The event has a name, so every running copy of the program opens the same
// object and may set it for another; the session's own flag is what counts,
// and the event only wakes the waiter.
struct StartSignal::Impl {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, kStartEventName);
  std::atomic<bool> started{false};
};

StartSignal::StartSignal() : impl_(new Impl) {}

StartSignal::~StartSignal() {
  if (impl_->event != nullptr) CloseHandle(impl_->event);
  delete impl_;
}

bool StartSignal::EventMade() const { return impl_->event != nullptr; }
void StartSignal::Reset() { impl_->started.store(false, std::memory_order_relaxed); }

void StartSignal::Set() {
  impl_->started.store(true, std::memory_order_release);
  if (impl_->event != nullptr) SetEvent(impl_->event);
}

// Answers sent messages meanwhile.
void StartSignal::Wait() {
  while (!impl_->started.load(std::memory_order_acquire))
    WaitAnswering(impl_->event, kStartLookMs);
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

struct SessionThread::Impl {
  HANDLE handle = nullptr;
};

SessionThread::SessionThread() : impl_(new Impl) {}

SessionThread::~SessionThread() {
  Close();
  delete impl_;
}

// Normal priority, the default stack.
bool SessionThread::Begin(void (*procedure)(void*), void* parameter) {
  Close();
  auto* call = new ThreadCall{procedure, parameter};
  // The C run time's own start keeps its per-thread state right.
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, &RunCall, call, 0, nullptr);
  if (handle == 0) {
    delete call;
    return false;
  }
  impl_->handle = reinterpret_cast<HANDLE>(handle);
  return true;
}

bool SessionThread::Exists() const { return impl_->handle != nullptr; }

bool SessionThread::Running() const {
  return impl_->handle != nullptr && WaitForSingleObject(impl_->handle, 0) == WAIT_TIMEOUT;
}

// A report in flight must get its answer, or the worker would wait for it:
// the wait answers messages sent to this thread.
void SessionThread::WaitEnded() {
  if (impl_->handle != nullptr) WaitAnswering(impl_->handle, INFINITE);
}

void SessionThread::Close() {
  if (impl_->handle == nullptr) return;
  WaitEnded();
  CloseHandle(impl_->handle);
  impl_->handle = nullptr;
}

}  // namespace quillan
