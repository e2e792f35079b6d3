// Answers kept for a short while, by the question's text: many people (or
// one dashboard in many tabs) asking for the same view of a million
// devices get one query between them. A stale answer is still given while
// one caller asks the store again, so that only that caller waits. Every
// caller gets the same object while it is kept, so what is made from it
// (a rendered page) can be kept with it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quillan::serve {

template <typename Answer>
class FreshAnswers {
 public:
  using Clock = std::chrono::steady_clock;
  FreshAnswers(Clock::duration fresh, std::size_t most) : fresh_(fresh), most_(most) {}

  // The answer to `key`: kept, or from `ask` (false with `error`, kept
  // answers unchanged) when none is kept or the kept one is older than
  // `fresh` and no other caller is asking already.
  bool Get(const std::string& key, std::shared_ptr<const Answer>& out, std::string& error,
           const std::function<bool(Answer&, std::string&)>& ask) {
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto found = entries_.find(key);
      if (found == entries_.end()) {
        if (entries_.size() >= most_) entries_.clear();  // many different questions: start again
        found = entries_.emplace(key, std::make_shared<Entry>()).first;
      }
      entry = found->second;
    }
    std::unique_lock<std::mutex> asking(entry->asking, std::defer_lock);
    {
      std::lock_guard<std::mutex> hold(entry->lock);
      const bool fresh = entry->kept && Clock::now() - entry->time < fresh_;
      // A stale answer serves everyone but the one caller who asks again.
      if (fresh || (entry->kept && !asking.try_lock())) {
        out = entry->answer;
        return true;
      }
    }
    if (!asking.owns_lock()) asking.lock();  // none kept yet: the first asks, the rest wait
    {
      std::lock_guard<std::mutex> hold(entry->lock);
      if (entry->kept && Clock::now() - entry->time < fresh_) {
        out = entry->answer;
        return true;
      }
    }
    const auto asked = Clock::now();
    auto made = std::make_shared<Answer>();
    if (!ask(*made, error)) return false;
    out = std::move(made);
    std::lock_guard<std::mutex> hold(entry->lock);
    entry->answer = out;
    entry->time = asked;
    entry->kept = true;
    return true;
  }

 private:
  struct Entry {
    std::mutex asking;  // held by the caller asking the store
    std::mutex lock;    // guards the fields below
    bool kept = false;
    Clock::time_point time;
    std::shared_ptr<const Answer> answer;
  };

  Clock::duration fresh_;
  std::size_t most_;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

}  // namespace quillan::serve
