// The threads that ask the inventory, apart from the one that serves the
// network: a page's queries, a password's check, an export's next piece.
// A job that waited past the deadline for a thread is not run: its `late`
// is, so that a server behind on its store answers "busy" at once rather
// than a page that nobody waits for any more. Background jobs (the pages
// of an export being sent) are taken only when no other job waits, so
// that six exports at full speed do not put a page behind them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillan::serve {

class QueryPool {
 public:
  using Clock = std::chrono::steady_clock;
  QueryPool(std::size_t threads, Clock::duration deadline);
  ~QueryPool();  // runs what is queued as late, then joins
  QueryPool(const QueryPool&) = delete;
  QueryPool& operator=(const QueryPool&) = delete;

  // `late` may be empty: the job then runs however long it waited.
  void Post(std::function<void()> job, std::function<void()> late = {});
  void PostBackground(std::function<void()> job);

 private:
  struct Job {
    Clock::time_point queued;
    std::function<void()> run;
    std::function<void()> late;
  };
  void Work();

  Clock::duration deadline_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::deque<Job> background_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quillan::serve
