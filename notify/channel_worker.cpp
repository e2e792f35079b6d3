/*
 * Runs one thread per channel that takes owed deliveries from the tables, sends them and records
 * the outcome. Each turn of Run opens the tables if needed, asks for the next owed delivery, waits
 * until it is due, sends it and marks it sent, failed or to be retried. With nothing owed, the
 * turn may repeat the firing alerts instead. Wake and the destructor reach the thread through
 * flags and a condition variable, which end its pauses early.
 */
#include "channel_worker.h"

#include <chrono>

#include "delivery_state.h"

namespace quillan::notify {
namespace {

// How long a worker waits at most before it looks at its tables again (a
// delivery recorded by another notifier process, a clock step).
constexpr std::int64_t kLookAgainMs = 1'000;
// After a fault of the tables themselves (a busy or lost database).
constexpr std::int64_t kTablesAgainMs = 2'000;

inventory::Millis WallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Returns false only when the tables could not be read; a refused send still counts as a finished
// turn. An interval of zero or less turns repeating off.
bool ChannelWorker::Refresh(DeliveryState& state, std::int64_t& last, std::string& error) {
  const std::int64_t every = sender_->RefreshMs();
  if (every <= 0 || MonotonicMs() - last < every) return true;
  std::map<std::string, std::string> firing;
  if (!state.FiringAlerts(channel_, firing, error)) return false;
  // Set before the send, so a far end that refuses is tried again after a full interval, not on
  // every turn.
  last = MonotonicMs();
  const std::string body = sender_->Refresh(firing);
  if (body.empty()) return true;
  // Said again at the next turn when not taken: no delivery of its own.
  const ChannelAnswer answer = sender_->Send(body, NewDeliveryId(), stop_);
  if (!answer.delivered && !stop_) say_("channel " + channel_ + ": firing alerts not said again: " + answer.text);
  return true;
}

// Doubles the first pause for each further attempt up to the longest. With 1000 and 5000 ms,
// attempts 1 to 4 give 1000, 2000, 4000 and 5000; the loop stops once the limit is reached, so
// many attempts cannot overflow the value.
std::int64_t RetryPauseMs(const DeliveryPace& pace, std::int64_t attempts) {
  std::int64_t pause = pace.firstRetryMs;
  for (std::int64_t i = 1; i < attempts && pause < pace.longestRetryMs; ++i) pause *= 2;
  return std::min(pause, pace.longestRetryMs);
}

ChannelWorker::ChannelWorker(std::string db, std::string channel, std::unique_ptr<Channel> sender,
                             DeliveryPace pace, Say say)
    : db_(std::move(db)),
      channel_(std::move(channel)),
      sender_(std::move(sender)),
      pace_(pace),
      say_(std::move(say)),
      thread_([this] { Run(); }) {}

ChannelWorker::~ChannelWorker() {
  {
    // Setting the flag under the mutex keeps the worker from missing it between testing the
    // condition and starting to wait. The lock is released before the join because the worker
    // needs it to leave Pause.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ChannelWorker::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void ChannelWorker::Pause(std::int64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_ || stop_; });
  // Cleared only after a pause, so a Wake that arrives during a send makes the next pause return
  // at once.
  woken_ = false;
}

void ChannelWorker::Run() {
  std::unique_ptr<DeliveryState> state;
  std::string error, lastFault;
  std::int64_t lastRefresh = MonotonicMs();
  const auto fault = [&](const std::string& what) {
    // Said once until it changes: a database away says so once.
    if (what != lastFault) say_("channel " + channel_ + ": " + what);
    lastFault = what;
    // Dropping the state makes the next turn open the tables afresh.
    state.reset();
    Pause(kTablesAgainMs);
  };
  while (!stop_) {
    if (state == nullptr) {
      bool fresh = false;
      state = DeliveryState::Open(db_, fresh, error);
      if (state == nullptr) {
        fault(error);
        continue;
      }
    }
    std::optional<Delivery> owed;
    if (!state->NextOwed(channel_, owed, error)) {
      fault(error);
      continue;
    }
    if (!owed) {
      if (!Refresh(*state, lastRefresh, error)) {
        fault(error);
        continue;
      }
      Pause(kLookAgainMs);
      continue;
    }
    const inventory::Millis now = WallMillis();
    // A wall clock stepped back never holds a delivery longer than its pause.
    const std::int64_t wait = owed->nextAttempt - now;
    // With a longest pause of 60000 ms, a wait of 5000 is kept, but one of 3600000 can only come
    // from a clock change and the delivery is sent now. Waiting in short slices lets the time be
    // checked again.
    if (wait > 0 && wait <= pace_.longestRetryMs) {
      Pause(std::min(wait, kLookAgainMs));
      continue;
    }
    const ChannelAnswer answer = sender_->Send(owed->payload, owed->id, stop_);
    if (stop_ && !answer.delivered) break;  // cut short: not an attempt
    const std::int64_t attempts = owed->attempts + 1;
    bool recorded;
    if (answer.delivered) {
      recorded = state->MarkSent(owed->id, WallMillis(), error);
    } else if (attempts >= pace_.attempts) {
      recorded = state->MarkFailed(owed->id, attempts, WallMillis(), answer.text, error);
      if (recorded)
        say_("channel " + channel_ + ": delivery " + owed->id + " failed after " +
             std::to_string(attempts) + " attempts: " + answer.text);
    } else {
      if (attempts == 1)
        say_("channel " + channel_ + ": delivery " + owed->id + " not taken (" + answer.text +
             "); trying again");
      recorded = state->MarkRetry(owed->id, attempts,
                                  WallMillis() + RetryPauseMs(pace_, attempts), answer.text, error);
    }
    // An outcome that could not be recorded may lead to the same delivery being sent again, under
    // the same id.
    if (!recorded) {
      fault(error);
      continue;
    }
    // A recorded outcome shows that the tables work, so the same fault coming later is reported
    // anew.
    lastFault.clear();
  }
}

}  // namespace quillan::notify
