#include "capture_waiter.h"

#include <poll.h>

namespace quillan {

struct CaptureWaiter::Impl {
  std::vector<pollfd> fds;
  std::vector<std::size_t> polled;  // the handle of each entry of fds
  std::vector<std::size_t> blind;   // handles without a selectable descriptor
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
}

CaptureWaiter::~CaptureWaiter() { delete impl_; }

void CaptureWaiter::Wait(int timeoutMs, std::vector<bool>& ready) {
  for (std::size_t i : impl_->blind) ready[i] = true;
  if (impl_->fds.empty()) {
    if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
    return;
  }
  // Any event counts, an error or hang-up too: the read then reports it.
  const int n = poll(impl_->fds.data(), impl_->fds.size(), timeoutMs);
  for (std::size_t j = 0; j < impl_->fds.size(); ++j) {
    // An interrupted or failed poll says nothing, so every handle is read.
    if (n < 0 || impl_->fds[j].revents != 0) ready[impl_->polled[j]] = true;
  }
}

}  // namespace quillan
