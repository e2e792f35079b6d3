// The live pages' event streams. One thread asks the inventory what has
// arrived since it last asked, once for every page whatever its filters,
// and hands each page the events that match its filters and that it has
// not had, in the order the inventory received them. A page that has had
// nothing for a while gets a comment, which also finds a client that has
// gone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fleet_view.h"
#include "http_front.h"

namespace quillan::serve {

// Where a stream starts: after the number a page asked for (its list's
// last, or Last-Event-ID), at most kMostBehind before the newest so that
// an old number does not have the whole history walked for it, and never
// past the newest (a store restored from an older copy numbers anew);
// without one, from now.
inline constexpr std::int64_t kMostBehind = 10000;
std::int64_t StreamStart(std::optional<std::int64_t> asked, std::int64_t newest);

class LiveStreams {
 public:
  LiveStreams(FleetView& view, std::chrono::milliseconds poll, std::chrono::milliseconds keepAlive);
  ~LiveStreams();
  LiveStreams(const LiveStreams&) = delete;
  LiveStreams& operator=(const LiveStreams&) = delete;

  // The events received after number `after` that match `filters` go to
  // `sink` until its client goes.
  void Follow(const EventQuery& filters, std::int64_t after, std::shared_ptr<StreamSink> sink);
  // Streams followed now.
  std::size_t Count() const { return count_; }

 private:
  struct Follower {
    EventQuery filters;
    std::int64_t after;
    std::shared_ptr<StreamSink> sink;
    std::chrono::steady_clock::time_point lastSent;
  };
  void Loop();
  void Round();

  FleetView& view_;
  const std::chrono::milliseconds poll_;
  const std::chrono::milliseconds keepAlive_;
  std::mutex lock_;  // guards joining_ and stopping_
  std::condition_variable wake_;
  std::vector<Follower> joining_;
  bool stopping_ = false;
  std::atomic<std::size_t> count_{0};
  // The loop's own: who follows, and the last event number it asked past.
  std::vector<Follower> followers_;
  std::int64_t asked_ = 0;
  std::thread thread_;
};

}  // namespace quillan::serve
