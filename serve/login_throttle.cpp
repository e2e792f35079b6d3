#include "login_throttle.h"

namespace quillan::serve {

void LoginThrottle::Forget(std::deque<Clock::time_point>& times, Clock::time_point now) const {
  while (!times.empty() && now - times.front() >= rules_.window) times.pop_front();
}

long LoginThrottle::WaitSeconds(const std::string& address, Clock::time_point now) {
  const std::lock_guard<std::mutex> hold(lock_);
  const auto found = failed_.find(address);
  if (found == failed_.end()) return 0;
  Forget(found->second, now);
  if (found->second.size() < rules_.failures) return 0;
  const auto free = found->second.front() + rules_.window - now;
  return std::chrono::ceil<std::chrono::seconds>(free).count();
}

void LoginThrottle::Failed(const std::string& address, Clock::time_point now) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (failed_.size() >= rules_.addresses && failed_.count(address) == 0) failed_.clear();
  auto& times = failed_[address];
  Forget(times, now);
  times.push_back(now);
  while (times.size() > rules_.failures) times.pop_front();
}

void LoginThrottle::Passed(const std::string& address) {
  const std::lock_guard<std::mutex> hold(lock_);
  failed_.erase(address);
}

}  // namespace quillan::serve
