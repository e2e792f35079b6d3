/*
 * Turns the scan's callbacks and the main thread's timer calls into updates of the event rules,
 * and keeps the adapter states and counters that heartbeats report. Two locks split the state:
 * rulesLock_ covers rules_, change_ and the hand-over to the writer, healthLock_ covers lost_,
 * carrierless_ and counted_. No method holds both at once, so they need no order between them. A
 * change in listening is recorded for heartbeats first, then told to the rules as Deaf or
 * Listening.
 */
#include "watch_sink.h"

#include <algorithm>

#include "adapter_carrier.h"
#include "cli_scan_sink.h"
#include "messages.h"
#include "sensor_health.h"
#include "time_input.h"
#include "watch_clock.h"

namespace quillan::cli {

void WatchSink::DeviceFound(int slot, const PacketSummary&, const FrameSender& sender) {
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.See(inventory::Sighting{sender.mac, sender.ip, adapters_.Name(slot), text::NowMillis(),
                                 MonotonicMillis(), sender.vlan, sender.neighbour, sender.ipv6},
             change_);
  // change_ is shared with Sweep, so it is handed over before rulesLock_ is released; otherwise
  // the other thread could refill it first.
  if (!change_.Empty()) writer_.Hand(change_);
}

void WatchSink::Error(const ScanError& error) { PrintScanError(error); }

void WatchSink::Ended(const std::vector<AdapterStats>& stats) {
  stats_ = stats;
  Counted(stats);
}

void WatchSink::Counted(const std::vector<AdapterStats>& stats) {
  const std::lock_guard<std::mutex> hold(healthLock_);
  counted_ = stats;
}

// Dropping the carrierless mark matters on a return: the rules are then told Listening, and with a
// stale mark FollowCarrier would take a carrier that is still missing for no change and skip Deaf.
void WatchSink::SetLost(const std::string& adapter, bool lost) {
  const std::lock_guard<std::mutex> hold(healthLock_);
  listeningChanged_ = true;
  // Its carrier is looked at again once it is back.
  std::erase(carrierless_, adapter);
  for (auto& [name, isLost] : lost_)
    if (name == adapter) {
      isLost = lost;
      return;
    }
  lost_.emplace_back(adapter, lost);
}

void WatchSink::FillHeartbeat(inventory::HeartbeatRow& beat) {
  const std::lock_guard<std::mutex> hold(healthLock_);
  beat.listening.clear();
  beat.lost.clear();
  for (const auto& [name, lost] : lost_) {
    const bool carrierless =
        std::find(carrierless_.begin(), carrierless_.end(), name) != carrierless_.end();
    // Lost wins over carrierless, and each name ends in a space: with eth0 open and wlan0 lost,
    // listening is "eth0 " and lost is "wlan0 ".
    if (lost)
      beat.lost += name + " ";
    else if (carrierless)
      beat.lost += name + inventory::kNoCarrierMark + " ";
    else
      beat.listening += name + " ";
  }
  beat.frames = beat.drops = 0;
  for (const AdapterStats& s : counted_) {
    beat.frames += static_cast<std::int64_t>(s.received);
    beat.drops += static_cast<std::int64_t>(s.dropped);
  }
}

void WatchSink::AdapterLost(int, const std::string& adapter, const std::string& error) {
  SetLost(adapter, true);
  adapters_.Lost(adapter, error);
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.Deaf(adapter);
}

void WatchSink::AdapterBack(int, const std::string& adapter) {
  SetLost(adapter, false);
  adapters_.Back(adapter);
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.Listening(adapter, MonotonicMillis());
}

void WatchSink::AdapterOpened(int slot, const std::string& adapter) {
  SetLost(adapter, false);
  adapters_.Opened(slot, adapter);
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.Listening(adapter, MonotonicMillis());
}

void WatchSink::Listening(const std::vector<std::string>& adapters) {
  for (const std::string& adapter : adapters) SetLost(adapter, false);
  const std::lock_guard<std::mutex> hold(rulesLock_);
  for (const std::string& adapter : adapters) rules_.Listening(adapter, MonotonicMillis());
}

void WatchSink::Sweep(inventory::Millis clock, inventory::Millis time) {
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.Sweep(clock, time, change_);
  if (!change_.Empty()) writer_.Hand(change_);
}

void WatchSink::FollowCarrier(inventory::Millis clock) {
  // The names are copied out so that ReadCarrier runs without healthLock_, which the worker's
  // callbacks also take.
  std::vector<std::string> open;
  {
    const std::lock_guard<std::mutex> hold(healthLock_);
    for (const auto& [name, lost] : lost_)
      if (!lost) open.push_back(name);
  }
  for (const std::string& name : open) {
    const Carrier carrier = ReadCarrier(name);
    if (carrier == Carrier::kUnknown) continue;
    {
      const std::lock_guard<std::mutex> hold(healthLock_);
      const bool was = std::find(carrierless_.begin(), carrierless_.end(), name) == carrierless_.end();
      // `was` is true when the last known state had carrier. Marked down and now read up compares
      // false with true and goes on; unmarked and read up compares true with true and is skipped,
      // so a message is printed per change, not per look.
      if (was == (carrier == Carrier::kUp)) continue;
      if (carrier == Carrier::kDown)
        carrierless_.push_back(name);
      else
        std::erase(carrierless_, name);
      listeningChanged_ = true;
    }
    const std::lock_guard<std::mutex> hold(rulesLock_);
    if (carrier == Carrier::kDown) {
      rules_.Deaf(name);
      PrintMessage(name + " has no carrier; its devices' silence is not counted until it is back");
    } else {
      rules_.Listening(name, clock);
      PrintMessage(name + " has carrier again");
    }
  }
}

void WatchSink::Resumed(inventory::Millis clock) {
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.Resumed(clock);
}

}  // namespace quillan::cli
