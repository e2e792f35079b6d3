// The query threads: every job runs once; a job that waited past the
// deadline for a thread has its `late` run instead, and a job without one
// runs however long it waited.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "query_pool.h"
#include "wait_until.h"

namespace quillan::serve {
namespace {

using namespace std::chrono_literals;

// Holds a pool's one thread until released, so that what is posted
// meanwhile waits in its queue.
class HeldThread {
 public:
  // The job holds its own share of the state: it may still be leaving its
  // wait when the holder is gone.
  explicit HeldThread(QueryPool& pool) {
    pool.Post([released = released_, busy = busy_] {
      *busy = true;
      released.wait();
    });
  }
  ~HeldThread() { Release(); }
  bool Holds() const { return test::WaitUntil([this] { return busy_->load(); }, 30s); }
  void Release() {
    if (!releasedOnce_.exchange(true)) release_.set_value();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> releasedOnce_{false};
};

TEST(QueryPool, EveryJobRunsOnceOnThePoolsThreads) {
  std::atomic<int> ran{0}, late{0};
  {
    QueryPool pool(3, 60s);
    for (int i = 0; i < 200; ++i) pool.Post([&] { ++ran; }, [&] { ++late; });
    ASSERT_TRUE(test::WaitUntil([&] { return ran + late == 200; }, 30s));
  }
  EXPECT_EQ(200, ran);
  EXPECT_EQ(0, late);
}

TEST(QueryPool, AJobThatWaitedPastTheDeadlineIsAnsweredLate) {
  constexpr auto kDeadline = 50ms;
  QueryPool pool(1, kDeadline);
  HeldThread held(pool);
  ASSERT_TRUE(held.Holds());
  std::atomic<int> ran{0}, late{0}, unbounded{0};
  const auto queued = std::chrono::steady_clock::now();
  pool.Post([&] { ++ran; }, [&] { ++late; });
  pool.Post([&] { ++unbounded; });
  // The single thread stays held until both have waited past the deadline.
  ASSERT_TRUE(test::WaitUntil(
      [&] { return std::chrono::steady_clock::now() - queued > 2 * kDeadline; }, 30s, 5ms));
  held.Release();
  ASSERT_TRUE(test::WaitUntil([&] { return late + ran == 1 && unbounded == 1; }, 30s));
  EXPECT_EQ(1, late);
  EXPECT_EQ(0, ran);
}

TEST(QueryPool, WhatIsQueuedAtTheEndIsAnsweredNotLost) {
  std::atomic<int> ran{0}, late{0};
  {
    QueryPool pool(1, 60s);
    HeldThread held(pool);
    ASSERT_TRUE(held.Holds());
    for (int i = 0; i < 5; ++i) pool.Post([&] { ++ran; }, [&] { ++late; });
    held.Release();
  }
  // Run, or answered late once the pool was ending: each once.
  EXPECT_EQ(5, ran + late);
}

TEST(QueryPool, BackgroundJobsWaitWhileAnyOtherJobDoes) {
  QueryPool pool(1, 60s);
  HeldThread held(pool);
  ASSERT_TRUE(held.Holds());
  std::mutex lock;
  std::string order;
  auto note = [&](char c) {
    std::lock_guard<std::mutex> hold(lock);
    order += c;
  };
  pool.PostBackground([&] { note('b'); });
  pool.PostBackground([&] { note('c'); });
  pool.Post([&] { note('1'); });
  pool.Post([&] { note('2'); });
  held.Release();
  ASSERT_TRUE(test::WaitUntil([&] {
    std::lock_guard<std::mutex> hold(lock);
    return order.size() == 4;
  }, 30s));
  EXPECT_EQ("12bc", order);
}

}  // namespace
}  // namespace quillan::serve
