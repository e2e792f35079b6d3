#include "live_streams.h"

#include <algorithm>

#include "fleet_cursor.h"
#include "fleet_json.h"
#include "server_log.h"

namespace quillan::serve {
namespace {

using Clock = std::chrono::steady_clock;

// Events asked for at once, and at most in one round: a backlog is taken
// over several rounds, so that a page joining does not wait for it all.
constexpr std::size_t kPage = 500;
constexpr std::size_t kPagesPerRound = 20;

// The store's own filters (an event list's WHERE), for an event in hand.
bool Matches(const EventQuery& q, const Event& e) {
  return (q.kind.empty() || q.kind == inventory::EventKindName(e.kind)) &&
         (q.sensor.empty() || q.sensor == e.sensor) && (q.mac.empty() || q.mac == e.mac) &&
         (!q.vlan || *q.vlan == e.vlan) && (q.since == 0 || e.time >= q.since);
}

}  // namespace

std::int64_t StreamStart(std::optional<std::int64_t> asked, std::int64_t newest) {
  if (!asked) return newest;
  return std::clamp(*asked, std::max<std::int64_t>(0, newest - kMostBehind), newest);
}

LiveStreams::LiveStreams(FleetView& view, std::chrono::milliseconds poll,
                         std::chrono::milliseconds keepAlive)
    : view_(view), poll_(poll), keepAlive_(keepAlive), thread_([this] { Loop(); }) {}

LiveStreams::~LiveStreams() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void LiveStreams::Follow(const EventQuery& filters, std::int64_t after,
                         std::shared_ptr<StreamSink> sink) {
  ++count_;
  {
    std::lock_guard<std::mutex> hold(lock_);
    joining_.push_back(Follower{filters, after, std::move(sink), Clock::now()});
  }
  wake_.notify_all();
}

void LiveStreams::Loop() {
  for (;;) {
    std::vector<Follower> joined;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait_for(hold, poll_, [this] { return stopping_ || !joining_.empty(); });
      if (stopping_) return;
      joined.swap(joining_);
    }
    for (Follower& f : joined) {
      asked_ = followers_.empty() ? f.after : std::min(asked_, f.after);
      followers_.push_back(std::move(f));
    }
    Round();
  }
}

// What arrived after the last number asked past, to each follower what
// matches and is after its own place.
void LiveStreams::Round() {
  for (auto it = followers_.begin(); it != followers_.end();) {
    if (it->sink->Open()) {
      ++it;
    } else {
      it = followers_.erase(it);
      --count_;
    }
  }
  if (followers_.empty()) return;
  std::vector<std::string> texts(followers_.size());
  EventQuery query;
  query.limit = kPage;
  for (std::size_t pages = 0; pages < kPagesPerRound; ++pages) {
    query.newerThan = ArrivalCursor(asked_);
    EventPage page;
    std::string error;
    if (!view_.Events(query, page, error)) {
      StoreFault(error);
      break;  // asked again next round, from the same place
    }
    for (const Event& e : page.events) {
      std::string message;
      for (std::size_t i = 0; i < followers_.size(); ++i) {
        if (e.arrival <= followers_[i].after || !Matches(followers_[i].filters, e)) continue;
        if (message.empty())
          message = "id: " + ArrivalCursor(e.arrival) + "\nevent: event\ndata: " + EventJson(e) +
                    "\n\n";
        texts[i] += message;
      }
      asked_ = std::max(asked_, e.arrival);
    }
    if (page.events.size() < kPage) break;
  }
  const auto now = Clock::now();
  for (std::size_t i = 0; i < followers_.size(); ++i) {
    Follower& f = followers_[i];
    f.after = std::max(f.after, asked_);
    if (texts[i].empty() && now - f.lastSent < keepAlive_) continue;
    if (texts[i].empty()) texts[i] = ": still here\n\n";
    f.sink->Push(std::move(texts[i]));
    f.lastSent = now;
  }
}

}  // namespace quillan::serve
