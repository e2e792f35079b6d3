// The watcher's writer: changes handed over by the capture thread are
// committed on a thread of their own, in batches (whatever gathered while
// the last commit ran, or in a short while after the first change, up to a
// bound), and only then are their events passed on. What waits is kept
// packed (packed_rows.h); a capture thread waits on the disk only when that
// passes its bound, so that a flood costs a flat line of memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inventory_store.h"

namespace quillan::inventory {

// Called on the writer's thread with the events of one committed batch.
using CommittedEvents = std::function<void(const std::vector<EventRow>& events)>;

class InventoryWriter {
 public:
  InventoryWriter(StoreWriter& store, CommittedEvents committed);
  // Finish, if not done.
  ~InventoryWriter();
  InventoryWriter(const InventoryWriter&) = delete;
  InventoryWriter& operator=(const InventoryWriter&) = delete;

  // At most this many changes (rows, last-seen times, events) are in one
  // commit, and at most this many bytes wait packed behind it.
  struct Bounds {
    std::size_t batchChanges = 5000;
    std::size_t waitingBytes = 16u << 20;
  };
  InventoryWriter(StoreWriter& store, CommittedEvents committed, Bounds bounds);

  // Adds a change to the next batch (whole: a change is never split between
  // two commits). Does nothing once a commit failed. Waits while the packed
  // changes waiting pass their bound.
  void Hand(InventoryChange& change);
  // Commits what was handed, then ends the thread. False when a commit
  // failed, with its reason.
  bool Finish(std::string& error);
  // A commit failed, or the store has a fault: the watcher should end
  // (Finish gives the reason).
  bool Failed();
  // Waits until a commit fails or `waitMs` pass; true when one failed.
  bool WaitFailed(int waitMs);
  // Changes (rows, last-seen times, events) seen and not stored since a
  // commit failed: the failed batch, what waited behind it, what came after.
  std::size_t Unstored();
  // The bytes of packed changes waiting behind the commit under way.
  std::size_t WaitingBytes();

 private:
  // Changes handed over one after another, packed; heartbeats as they are.
  // A new kind of row in InventoryChange is packed here too (Hand, Unpack).
  struct Packed {
    std::string devices, touches, events, ipv6;
    std::size_t changes = 0;
    InventoryChange rest;
    std::size_t Bytes() const { return devices.size() + touches.size() + events.size() + ipv6.size(); }
  };
  // The rows of one batch back as the store takes them.
  static InventoryChange Unpack(Packed& packed);
  void Run();
  void DropWaiting();

  StoreWriter& store_;
  CommittedEvents committed_;
  Bounds bounds_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable failedSignal_;
  std::condition_variable drained_;
  std::deque<Packed> pending_;  // each one batch
  std::size_t pendingBytes_ = 0;
  bool finishing_ = false;
  bool failed_ = false;
  std::string error_;
  std::size_t unstored_ = 0;
  std::thread thread_;
};

}  // namespace quillan::inventory
