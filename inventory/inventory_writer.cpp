#include "inventory_writer.h"

#include <chrono>
#include <iterator>

namespace quillan::inventory {
namespace {

// How long a batch gathers after its first change before it is committed.
// A durable commit costs far more than the changes in it, and new devices
// come in bursts (a segment after a power cut, a watcher's first minutes):
// gathering makes a burst a few commits, at the price of an event printed at
// most this much later.
constexpr auto kGatherTime = std::chrono::milliseconds(50);

std::size_t Size(const InventoryChange& c) {
  return c.devices.size() + c.touches.size() + c.events.size();
}

template <typename T>
void MoveAppend(std::vector<T>& to, std::vector<T>& from) {
  if (to.empty()) {
    to.swap(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

}  // namespace

InventoryWriter::InventoryWriter(StoreWriter& store, CommittedEvents committed)
    : store_(store), committed_(std::move(committed)), thread_([this] { Run(); }) {}

InventoryWriter::~InventoryWriter() {
  std::string ignored;
  Finish(ignored);
}

void InventoryWriter::Hand(InventoryChange& change) {
  if (change.Empty()) return;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (failed_) {
      unstored_ += Size(change);
      change = InventoryChange{};
      return;
    }
    MoveAppend(pending_.devices, change.devices);
    MoveAppend(pending_.touches, change.touches);
    MoveAppend(pending_.events, change.events);
    MoveAppend(pending_.heartbeats, change.heartbeats);
    MoveAppend(pending_.ipv6, change.ipv6);
  }
  wake_.notify_one();
}

void InventoryWriter::Run() {
  InventoryChange batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return finishing_ || !pending_.Empty(); });
      if (pending_.Empty()) return;  // finishing, all written
      wake_.wait_for(hold, kGatherTime, [this] { return finishing_; });
      batch = InventoryChange{};
      std::swap(batch, pending_);
    }
    std::string error;
    if (!store_.Commit(batch, error)) {
      {
        const std::lock_guard<std::mutex> hold(lock_);
        failed_ = true;
        error_ = error;
        unstored_ += Size(batch) + Size(pending_);
        pending_ = InventoryChange{};
      }
      failedSignal_.notify_all();
      return;
    }
    if (!batch.events.empty()) committed_(batch.events);
  }
}

bool InventoryWriter::Finish(std::string& error) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    finishing_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  const std::lock_guard<std::mutex> hold(lock_);
  error = error_;
  return !failed_;
}

bool InventoryWriter::Failed() {
  const std::string fault = store_.Fault();
  const std::lock_guard<std::mutex> hold(lock_);
  if (!failed_ && !fault.empty()) {
    // What waits is not written past the fault; the thread's next commit
    // would be refused for it anyway.
    failed_ = true;
    error_ = fault;
    unstored_ += Size(pending_);
    pending_ = InventoryChange{};
  }
  return failed_;
}

std::size_t InventoryWriter::Unstored() {
  const std::lock_guard<std::mutex> hold(lock_);
  return unstored_;
}

bool InventoryWriter::WaitFailed(int waitMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return failedSignal_.wait_for(hold, std::chrono::milliseconds(waitMs), [this] { return failed_; });
}

}  // namespace quillan::inventory
