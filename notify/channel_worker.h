// One thread per channel: it owns its channel and its own connection to the
// notifier's tables, and sends the channel's deliveries in the order they
// were made, each under its one id, again and again with a growing pause
// until it is taken or its attempts are spent (then it is marked failed and
// kept). A restarted notifier's workers find what was owed in the tables.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "channel.h"
#include "notify_config.h"

namespace quillan::notify {

class DeliveryState;

using Say = std::function<void(const std::string&)>;

// The pause after `attempts` failed attempts: the first, doubled for each
// further one, never above the longest.
std::int64_t RetryPauseMs(const DeliveryPace& pace, std::int64_t attempts);

class ChannelWorker {
 public:
  ChannelWorker(std::string db, std::string channel, std::unique_ptr<Channel> sender,
                DeliveryPace pace, Say say);
  ~ChannelWorker();
  ChannelWorker(const ChannelWorker&) = delete;
  ChannelWorker& operator=(const ChannelWorker&) = delete;

  // New deliveries were recorded.
  void Wake();

 private:
  void Run();
  // Says the channel's far-end state again when its time has come.
  bool Refresh(DeliveryState& state, std::int64_t& last, std::string& error);
  // Waits up to `ms` or until woken or stopped.
  void Pause(std::int64_t ms);

  const std::string db_, channel_;
  std::unique_ptr<Channel> sender_;
  const DeliveryPace pace_;
  Say say_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::thread thread_;
};

}  // namespace quillan::notify
