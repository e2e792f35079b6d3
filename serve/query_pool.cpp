#include "query_pool.h"

namespace quillan::serve {

QueryPool::QueryPool(std::size_t threads, Clock::duration deadline) : deadline_(deadline) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

QueryPool::~QueryPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void QueryPool::Post(std::function<void()> job, std::function<void()> late) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back({Clock::now(), std::move(job), std::move(late)});
  }
  ready_.notify_one();
}

void QueryPool::PostBackground(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    background_.push_back({Clock::now(), std::move(job), {}});
  }
  ready_.notify_one();
}

void QueryPool::Work() {
  for (;;) {
    Job job;
    bool late = false;
    {
      std::unique_lock<std::mutex> hold(lock_);
      ready_.wait(hold, [this] { return stopping_ || !jobs_.empty() || !background_.empty(); });
      std::deque<Job>& from = !jobs_.empty() ? jobs_ : background_;
      if (from.empty()) return;
      job = std::move(from.front());
      from.pop_front();
      // Once stopping, nothing more is asked of the store.
      if (stopping_ && !job.late) continue;
      late = job.late && (stopping_ || Clock::now() - job.queued > deadline_);
    }
    if (late) job.late();
    else job.run();
  }
}

}  // namespace quillan::serve
