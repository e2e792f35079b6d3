#include "stop_signals.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>

namespace quillan::cli {

StopSignals::StopSignals() {
  sigemptyset(&stopSet_);
  sigaddset(&stopSet_, SIGINT);
  sigaddset(&stopSet_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSet_, &previous_);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int StopSignals::Wait(double seconds) {
  using Clock = std::chrono::steady_clock;
  if (seconds <= 0) {
    for (;;) {
      int signal = 0;
      if (sigwait(&stopSet_, &signal) == 0) return signal;
    }
  }
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(seconds));
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                     static_cast<long>(ns % 1'000'000'000)};
    const int signal = sigtimedwait(&stopSet_, nullptr, &timeout);
    if (signal > 0) return signal;
    if (errno == EAGAIN) return 0;
    // EINTR: another signal was handled; wait for the rest of the time.
  }
}

}  // namespace quillan::cli
