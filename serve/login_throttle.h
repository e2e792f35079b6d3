// Failed logins counted per client address: past a number of them within a
// window, the address is answered 429 until the oldest leaves the window,
// without a password check. Guessing then costs the guesser time, not the
// server a bcrypt check per guess.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillan::serve {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Rules {
    std::size_t failures = 10;
    std::chrono::seconds window{600};
    std::size_t addresses = 10000;  // remembered at most; the whole list is dropped past it
  };
  explicit LoginThrottle(Rules rules) : rules_(rules) {}

  // Seconds until `address` may try again; 0: now.
  long WaitSeconds(const std::string& address, Clock::time_point now);
  void Failed(const std::string& address, Clock::time_point now);
  // A right password: its failures are forgotten.
  void Passed(const std::string& address);

 private:
  void Forget(std::deque<Clock::time_point>& times, Clock::time_point now) const;

  Rules rules_;
  std::mutex lock_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> failed_;
};

}  // namespace quillan::serve
