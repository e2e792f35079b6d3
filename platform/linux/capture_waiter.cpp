#include "capture_waiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace quillan {

struct CaptureWaiter::Impl {
  std::vector<pollfd> fds;          // the handles' descriptors, then the wake
  std::vector<std::size_t> polled;  // the handle of each entry of fds
  std::vector<std::size_t> blind;   // handles without a selectable descriptor
  int wake = -1;
};

CaptureWaiter::CaptureWaiter(const std::vector<pcap_t*>& handles) : impl_(new Impl) {
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const int fd = pcap_get_selectable_fd(handles[i]);
    if (fd >= 0) {
      impl_->fds.push_back({fd, POLLIN, 0});
      impl_->polled.push_back(i);
    } else {
      impl_->blind.push_back(i);
    }
  }
  // Without it a Wake is lost and a wait ends by its time-out alone.
  impl_->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl_->wake >= 0) impl_->fds.push_back({impl_->wake, POLLIN, 0});
}

CaptureWaiter::~CaptureWaiter() {
  if (impl_->wake >= 0) close(impl_->wake);
  delete impl_;
}

void CaptureWaiter::Wake() {
  const std::uint64_t one = 1;
  if (impl_->wake >= 0) (void)!write(impl_->wake, &one, sizeof one);
}

void CaptureWaiter::Wait(int timeoutMs, std::vector<bool>& ready) {
  // A handle the waiter cannot see may have a frame now, and gets one
  // within about the library's read time-out: waits are no longer than that.
  constexpr int kBlindWaitMs = 10;
  if (!impl_->blind.empty()) {
    for (std::size_t i : impl_->blind) ready[i] = true;
    if (timeoutMs > kBlindWaitMs) timeoutMs = kBlindWaitMs;
  }
  const int n = poll(impl_->fds.data(), impl_->fds.size(), timeoutMs);
  // Any event counts, an error or hang-up too: the read then reports it.
  for (std::size_t j = 0; j < impl_->polled.size(); ++j) {
    // An interrupted or failed poll says nothing, so every handle is read.
    if (n < 0 || impl_->fds[j].revents != 0) ready[impl_->polled[j]] = true;
  }
  if (impl_->wake >= 0 && impl_->fds.back().revents != 0) {
    std::uint64_t count = 0;
    (void)!read(impl_->wake, &count, sizeof count);
  }
}

}  // namespace quillan
