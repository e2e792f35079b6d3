#include "forwarder.h"

#include <pthread.h>

#include <chrono>
#include <exception>
#include <memory>

#include "postgres_store.h"
#include "row_declaration.h"

namespace quillan::inventory {
namespace {

// What a refusal says about the rows. A row the server finds wrong (data
// exceptions, class 22; integrity, class 23) will be refused however often
// it is sent; anything else (a lost connection, class 08; a server going
// down, 57P01 and kin; a lack of resources) may pass later.
bool RowRefused(const std::string& sqlState) {
  return sqlState.rfind("22", 0) == 0 || sqlState.rfind("23", 0) == 0;
}

Millis Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The batch as changes of one row each, in the order they are sent.
std::vector<std::pair<InventoryChange, std::string>> OneByOne(const InventoryChange& batch) {
  std::vector<std::pair<InventoryChange, std::string>> rows;
  for (const EventRow& e : batch.events) {
    InventoryChange one;
    one.events.push_back(e);
    rows.emplace_back(std::move(one), EventTable().label(e));
  }
  for (const DeviceRow& d : batch.devices) {
    InventoryChange one;
    one.devices.push_back(d);
    rows.emplace_back(std::move(one), DeviceTable().label(d));
  }
  for (const LastSeenTouch& t : batch.touches) {
    InventoryChange one;
    one.touches.push_back(t);
    rows.emplace_back(std::move(one), "last-seen time of " + t.sensor + " " + t.mac);
  }
  return rows;
}

}  // namespace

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
  if (const std::string trim = spool_.TakeTrimError(); !trim.empty()) settings_.say(trim);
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
  // Nothing may end this thread but Finish: what is not sent stays in the
  // spool whatever goes wrong here.
  for (;;) {
    try {
      Loop();
      return;
    } catch (const std::exception& e) {
      settings_.say(std::string("the forwarder met a fault (") + e.what() + "); trying again");
    } catch (...) {
      settings_.say("the forwarder met a fault; trying again");
    }
    store_.reset();
    Sleep(settings_.retry);
  }
}

// Sends a batch the server refused one row at a time: the rows it refuses
// go to the quarantine, the rest is delivered. False when a row could not
// be sent for another reason (the batch stays in the spool).
bool Forwarder::SendRowByRow(const SpoolBatch& batch) {
  for (const auto& [row, label] : OneByOne(batch.change)) {
    std::string error;
    if (store_->Commit(row, error)) continue;
    if (!RowRefused(store_->LastSqlState())) return false;
    std::string why;
    if (!spool_.Quarantine(row, Now(), error, why)) {
      settings_.say(why);
      return false;
    }
    settings_.say("the database refused " + label + " (" + error +
                  "); it is kept in the spool's quarantine table");
  }
  return true;
}

void Forwarder::Loop() {
  std::unique_ptr<PostgresStore>& store = store_;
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
      if (RowRefused(store->LastSqlState()) && SendRowByRow(batch)) {
        if (!spool_.Remove(batch.lastId, error)) settings_.say(error);
        continue;
      }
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
