#include "inventory_writer.h"

#include <chrono>
#include <iterator>
#include <string_view>

#include "packed_rows.h"

namespace quillan::inventory {
namespace {

// How long a batch gathers after its first change before it is committed.
// A durable commit costs far more than the changes in it, and new devices
// come in bursts (a segment after a power cut, a watcher's first minutes):
// gathering makes a burst a few commits, at the price of an event printed at
// most this much later.
constexpr auto kGatherTime = std::chrono::milliseconds(50);

std::size_t Size(const InventoryChange& c) {
  return c.devices.size() + c.touches.size() + c.events.size() + c.ipv6.size();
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
    : InventoryWriter(store, std::move(committed), Bounds{}) {}

InventoryWriter::InventoryWriter(StoreWriter& store, CommittedEvents committed, Bounds bounds)
    : store_(store), committed_(std::move(committed)), bounds_(bounds), thread_([this] { Run(); }) {}

InventoryWriter::~InventoryWriter() {
  std::string ignored;
  Finish(ignored);
}

void InventoryWriter::Hand(InventoryChange& change) {
  if (change.Empty()) return;
  {
    std::unique_lock<std::mutex> hold(lock_);
    drained_.wait(hold, [this] { return failed_ || pendingBytes_ <= bounds_.waitingBytes; });
    if (failed_) {
      unstored_ += Size(change);
      change = InventoryChange{};
      return;
    }
    if (pending_.empty() || pending_.back().changes >= bounds_.batchChanges) pending_.emplace_back();
    Packed& to = pending_.back();
    const std::size_t before = to.Bytes();
    for (const DeviceRow& row : change.devices) PackRow(DeviceTable(), row, to.devices);
    for (const LastSeenTouch& touch : change.touches) PackTouch(touch, to.touches);
    for (const EventRow& row : change.events) PackRow(EventTable(), row, to.events);
    for (const Ipv6AddressRow& row : change.ipv6) PackRow(Ipv6AddressTable(), row, to.ipv6);
    to.changes += Size(change);
    pendingBytes_ += to.Bytes() - before;
    MoveAppend(to.rest.heartbeats, change.heartbeats);
    change = InventoryChange{};
  }
  wake_.notify_one();
}

// Packed here from rows of these tables, so every one reads back.
InventoryChange InventoryWriter::Unpack(Packed& packed) {
  InventoryChange out = std::move(packed.rest);
  std::string_view in = packed.devices;
  DeviceRow device;
  while (!in.empty() && UnpackRow(DeviceTable(), in, device)) out.devices.push_back(std::move(device));
  in = packed.touches;
  LastSeenTouch touch;
  while (!in.empty() && UnpackTouch(in, touch)) out.touches.push_back(std::move(touch));
  in = packed.events;
  EventRow event;
  while (!in.empty() && UnpackRow(EventTable(), in, event)) out.events.push_back(std::move(event));
  in = packed.ipv6;
  Ipv6AddressRow address;
  while (!in.empty() && UnpackRow(Ipv6AddressTable(), in, address)) out.ipv6.push_back(std::move(address));
  return out;
}

void InventoryWriter::Run() {
  for (;;) {
    Packed next;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return finishing_ || !pending_.empty(); });
      if (pending_.empty()) return;  // finishing, all written
      // A batch that is full already has nothing to gather for.
      if (pending_.front().changes < bounds_.batchChanges)
        wake_.wait_for(hold, kGatherTime, [this] { return finishing_; });
      next = std::move(pending_.front());
      pending_.pop_front();
      pendingBytes_ -= next.Bytes();
    }
    drained_.notify_all();
    InventoryChange batch = Unpack(next);
    next = Packed{};
    std::string error;
    if (!store_.Commit(batch, error)) {
      {
        const std::lock_guard<std::mutex> hold(lock_);
        failed_ = true;
        error_ = error;
        unstored_ += Size(batch);
        DropWaiting();
      }
      failedSignal_.notify_all();
      drained_.notify_all();
      return;
    }
    if (!batch.events.empty()) committed_(batch.events);
  }
}

// Under the lock, once a commit failed: nothing waiting is written.
void InventoryWriter::DropWaiting() {
  for (const Packed& p : pending_) unstored_ += p.changes;
  pending_.clear();
  pendingBytes_ = 0;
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
  bool failedNow = false;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!failed_ && !fault.empty()) {
      // What waits is not written past the fault; the thread's next commit
      // would be refused for it anyway.
      failed_ = failedNow = true;
      error_ = fault;
      DropWaiting();
    }
    if (!failedNow) return failed_;
  }
  drained_.notify_all();
  return true;
}

std::size_t InventoryWriter::Unstored() {
  const std::lock_guard<std::mutex> hold(lock_);
  return unstored_;
}

std::size_t InventoryWriter::WaitingBytes() {
  const std::lock_guard<std::mutex> hold(lock_);
  return pendingBytes_;
}

bool InventoryWriter::WaitFailed(int waitMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return failedSignal_.wait_for(hold, std::chrono::milliseconds(waitMs), [this] { return failed_; });
}

}  // namespace quillan::inventory
