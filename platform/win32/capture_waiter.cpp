#include "capture_waiter.h"

#include <windows.h>

#include "wpcap_library.h"

namespace quillan {

struct CaptureWaiter::Impl {
  std::vector<HANDLE> events;  // empty when some handle has no event
  HANDLE wake = nullptr;       // auto-reset; last in events when they are used
};

CaptureWaiter::CaptureWaiter(const std::vector<pcap_t*>& handles) : impl_(new Impl) {
  for (pcap_t* h : handles) {
    HANDLE event = static_cast<HANDLE>(CaptureEventOf(h));
    if (event == nullptr) {
      impl_->events.clear();
      break;
    }
    impl_->events.push_back(event);
  }
  impl_->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!impl_->events.empty() && impl_->wake != nullptr) impl_->events.push_back(impl_->wake);
}

CaptureWaiter::~CaptureWaiter() {
  if (impl_->wake != nullptr) CloseHandle(impl_->wake);
  delete impl_;
}

void CaptureWaiter::Wake() {
  if (impl_->wake != nullptr) SetEvent(impl_->wake);
}

// The driver's event waits for a minimum amount of data, so a lone frame
// shows only when the wait times out.
bool CaptureWaiter::SeesFramesAndWakes() const { return false; }

void CaptureWaiter::Wait(int timeoutMs, std::vector<bool>& ready) {
  // The driver signals an event only once a minimum amount of data has come,
  // so an event that is not set does not mean an empty handle: every handle
  // counts as one that may have a frame, and the caller's bound on how often
  // it asks keeps the empty reads few.
  ready.assign(ready.size(), true);
  if (timeoutMs <= 0) return;
  const std::vector<HANDLE>& events = impl_->events;
  if (!events.empty() && events.size() <= MAXIMUM_WAIT_OBJECTS) {
    WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                           static_cast<DWORD>(timeoutMs));
    return;
  }
  // Without wait events a short sleep after an empty cycle keeps the loop
  // from spinning while still noticing a stop well within the time-out.
  Sleep(1);
}

}  // namespace quillan
