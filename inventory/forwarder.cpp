#include "forwarder.h"

#include <pthread.h>

#include <memory>

#include "postgres_store.h"

namespace quillan::inventory {

Forwarder::Forwarder(Spool& spool, ForwarderSettings settings)
    : spool_(spool), settings_(std::move(settings)), thread_([this] { Run(); }) {}

Forwarder::~Forwarder() { Finish(std::chrono::milliseconds(0)); }

void Forwarder::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  wake_.notify_one();
}

void Forwarder::Finish(std::chrono::milliseconds limit) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!finishing_) deadline_ = std::chrono::steady_clock::now() + limit;
    finishing_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void Forwarder::Sleep(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // While the database is away, new rows are no reason to knock again
  // before the retry time.
  wake_.wait_for(lock, limit, [this] { return (woken_ && !away_) || finishing_; });
  woken_ = false;
}

void Forwarder::Away(const std::string& why) {
  if (away_) return;
  away_ = true;
  settings_.say("the database is away (" + why + "); keeping what is seen in the spool");
}

void Forwarder::ReportLosses() {
  const SpoolLosses losses = spool_.Losses();
  if (losses == reportedLosses_) return;
  reportedLosses_ = losses;
  settings_.say("the spool is full: dropped so far " + std::to_string(losses.touches) +
                " last-seen updates, " + std::to_string(losses.events) + " events and " +
                std::to_string(losses.devices) + " device changes");
}

void Forwarder::Run() {
  // Named, so that what the sending costs can be told from what capture
  // costs (top -H, the benchmark).
  pthread_setname_np(pthread_self(), "quillan-forward");
  std::unique_ptr<PostgresStore> store;
  for (;;) {
    bool finishing;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishing = finishing_;
      if (finishing && std::chrono::steady_clock::now() >= deadline_) break;
    }
    ReportLosses();
    std::string error;
    const bool fresh = store == nullptr || !store->Connected();
    if (fresh) {
      store = OpenPostgresStore(settings_.location, StoreAccess::kWriter, error);
      if (store == nullptr) {
        Away(error);
        if (finishing) break;
        Sleep(settings_.retry);
        continue;
      }
      if (away_) settings_.say("the database is back; sending the spool");
      away_ = false;
    }
    SpoolBatch batch;
    if (!spool_.ReadBatch(settings_.batchRows, batch, error)) {
      settings_.say(error);
      Sleep(settings_.retry);
      continue;
    }
    if (batch.rows == 0) {
      if (finishing) break;
      Sleep(settings_.retry);
      continue;
    }
    if (!store->Commit(batch.change, error)) {
      // A connection that failed may be a server that went away: only one
      // made afresh can tell a refusal of the rows themselves.
      if (fresh && !failed_) {
        failed_ = true;
        settings_.say("the database refused a batch: " + error);
      }
      store.reset();
      if (finishing) break;
      if (fresh) Sleep(settings_.retry);
      continue;
    }
    failed_ = false;
    if (!spool_.Remove(batch.lastId, error)) settings_.say(error);
  }
}

}  // namespace quillan::inventory
