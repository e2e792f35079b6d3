// The watcher's writer: changes handed over by the capture thread are
// committed on a thread of their own, in batches (whatever gathered while
// the last commit ran, or in a short while after the first change), and only
// then are their events passed on. A capture
// thread never waits on the disk.
#pragma once

#include <condition_variable>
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

  // Adds a change to the next batch. Does nothing once a commit failed.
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

 private:
  void Run();

  StoreWriter& store_;
  CommittedEvents committed_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable failedSignal_;
  InventoryChange pending_;
  bool finishing_ = false;
  bool failed_ = false;
  std::string error_;
  std::size_t unstored_ = 0;
  std::thread thread_;
};

}  // namespace quillan::inventory
