// Waits on work done, never on a time alone: `done` is asked until it holds
// or `limit` has passed, a limit generous enough for a machine busy with
// other work. True when it held.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quillan::test {

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(50)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace quillan::test
