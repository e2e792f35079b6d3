// Password checks waiting or under way: each costs a bcrypt hash, so
// their number is bounded per client address and in all. A guesser then
// waits its turn behind its own checks, and a crowd of guessers cannot
// queue more than a moment's work ahead of anyone else's.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillan::serve {

class LoginChecks {
 public:
  LoginChecks(std::size_t perClient, std::size_t inAll) : perClient_(perClient), inAll_(inAll) {}

  enum class Admission { kAdmitted, kClientBusy, kAllBusy };
  Admission Admit(const std::string& client) {
    std::lock_guard<std::mutex> hold(lock_);
    if (total_ >= inAll_) return Admission::kAllBusy;
    std::size_t& mine = pending_[client];
    if (mine >= perClient_) return Admission::kClientBusy;
    ++mine;
    ++total_;
    return Admission::kAdmitted;
  }
  void Done(const std::string& client) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = pending_.find(client);
    if (found == pending_.end()) return;
    if (--found->second == 0) pending_.erase(found);
    --total_;
  }

 private:
  const std::size_t perClient_;
  const std::size_t inAll_;
  std::mutex lock_;
  std::size_t total_ = 0;
  std::unordered_map<std::string, std::size_t> pending_;
};

}  // namespace quillan::serve
