#include "forwarder.h"

#include <pthread.h>

#include <chrono>
#include <exception>
#include <memory>

#include "postgres_refusal.h"
#include "postgres_store.h"
#include "row_declaration.h"

namespace quillan::inventory {
namespace {

// A row the server finds wrong will be refused however often it is sent;
// postgres_refusal.cpp sorts the codes.
bool RowRefused(const std::string& sqlState) {
  return ClassOfRefusal(sqlState).kind == RefusalKind::kRows;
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
  for (const Ipv6AddressRow& a : batch.ipv6) {
    InventoryChange one;
    one.ipv6.push_back(a);
    rows.emplace_back(std::move(one), Ipv6AddressTable().label(a));
  }
  return rows;
}

}  // namespace

Forwarder::Forwarder(SpoolReader& spool, ForwarderSettings settings)
    : spool_(spool), settings_(std::move(settings)), thread_([this] { Run(); }) {}

Forwarder::~Forwarder() { Finish(std::chrono::milliseconds(0)); }

void Forwarder::Claim(const SensorClaim& claim) {
  std::lock_guard<std::mutex> lock(mutex_);
  claim_ = claim;
  woken_ = true;
  wake_.notify_one();
}

bool Forwarder::Claimed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !claim_.sensor.empty();
}

bool Forwarder::HoldClaim(bool fresh) {
  SensorClaim claim;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    claim = claim_;
  }
  if (claim.sensor.empty()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!fresh && now - claimRenewed_ < kClaimRenewal) return true;
  std::string said, error;
  switch (store_->Claim(claim, said, error)) {
    case ClaimOutcome::kHeld:
      break;
    case ClaimOutcome::kTakenOver:
      settings_.say("taking over the sensor name " + claim.sensor + " from " + said);
      break;
    case ClaimOutcome::kRefused:
      Refused(kSensorHeldState, "the sensor name " + claim.sensor + " is held by " + said);
      return false;
    case ClaimOutcome::kFailed:
      store_.reset();
      return false;
  }
  claimRenewed_ = now;
  return true;
}

// A watcher that stops cleanly lets its sensor name go at once; one that
// cannot say so (a crash, the database away) leaves it for kClaimSilence.
void Forwarder::ReleaseClaim() {
  SensorClaim claim;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    claim = claim_;
  }
  if (store_ == nullptr || !store_->Connected() || claim.sensor.empty()) return;
  std::string error;
  if (!store_->Release(claim, error)) settings_.say("cannot let the sensor name go: " + error);
}

// Losses the database has not been told of become one gap row. A crash
// between the row and the spool's note of it tells the database twice,
// never not at all.
bool Forwarder::RecordGap() {
  const SpoolLosses lost = spool_.Losses(), told = spool_.Recorded();
  if (lost == told) return true;
  SensorClaim claim;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    claim = claim_;
  }
  std::string error;
  if (!store_->RecordGap(claim.sensor, lost.events - told.events, lost.touches - told.touches,
                         lost.devices - told.devices, error))
    return false;
  if (!spool_.MarkRecorded(lost, error)) SaySpoolFailure(error);
  return true;
}

bool Forwarder::SendHeartbeats() {
  std::vector<HeartbeatRow> beats;
  std::string error;
  if (!spool_.Heartbeats(beats, error)) {
    SaySpoolFailure(error);
    return true;  // the spool's fault, not the database's
  }
  InventoryChange change;
  for (const HeartbeatRow& h : beats)
    if (h.time != heartbeatSent_[h.sensor]) change.heartbeats.push_back(h);
  if (change.heartbeats.empty()) return true;
  const bool sent = store_->Commit(change, error);
  // A heartbeat refused for what it holds (an adapter name that is not
  // UTF-8) would be refused again: it is said and passed over, as the next
  // one replaces it anyway.
  const bool passedOver = !sent && RowRefused(store_->LastSqlState());
  if (passedOver)
    settings_.say("the database refused the " + HeartbeatTable().label(change.heartbeats.front()) +
                  " (" + error + ")");
  else if (!sent)
    Refused(store_->LastSqlState(), error);
  if (!sent && !passedOver) return false;
  for (const HeartbeatRow& h : change.heartbeats) heartbeatSent_[h.sensor] = h.time;
  return true;
}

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
  wake_.wait_for(lock, limit,
                 [this] { return (woken_ && !away_ && refused_ == nullptr) || finishing_; });
  woken_ = false;
}

DatabaseHealth Forwarder::Health() {
  std::lock_guard<std::mutex> lock(healthMutex_);
  return health_;
}

void Forwarder::SetHealth(bool answers, const std::string& refusal) {
  std::lock_guard<std::mutex> lock(healthMutex_);
  if (answers) health_.awaySince = 0;
  else if (health_.awaySince == 0) health_.awaySince = Now();
  health_.refusal = refusal;
}

void Forwarder::Away(const std::string& why) {
  spool_.SetAccepting(false);
  SetHealth(false, "");
  if (away_) return;
  away_ = true;
  settings_.say("the database is away (" + why + "); keeping what is seen in the spool");
}

bool Forwarder::Refused(const std::string& sqlState, const std::string& why) {
  const RefusalClass refusal = ClassOfRefusal(sqlState);
  if (refusal.kind != RefusalKind::kPermanent) return false;
  spool_.SetAccepting(false);
  SetHealth(false, std::string(refusal.name) + " (" + why + ")");
  const auto now = std::chrono::steady_clock::now();
  if (refusal.name != refused_ || now - refusalSaid_ >= settings_.refusalRepeat) {
    settings_.say(std::string("the database refuses this watcher: ") + refusal.name + " (" +
                  why + "); keeping what is seen in the spool until that is mended");
    refusalSaid_ = now;
  }
  refused_ = refusal.name;
  return true;
}

void Forwarder::ReportLosses() {
  if (const std::string trim = spool_.TakeTrimError(); !trim.empty()) SaySpoolFailure(trim);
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
      ReleaseClaim();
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
      SaySpoolFailure(why);
      return false;
    }
    settings_.say("the database refused " + label + " (" + error +
                  "); it is kept in the spool's quarantine table");
  }
  return true;
}

// A damaged spool is the watcher's to report (it ends on it): said here
// it would be said twice.
void Forwarder::SaySpoolFailure(const std::string& error) {
  if (spool_.Damage().empty()) settings_.say(error);
}

// One round of the loop: what is left to do before the next.
enum class Forwarder::Next {
  kAgain,          // at once; at a finish, stop
  kSent,           // at once, a finish too: the database takes what is left
  kRest,           // after the retry time; at a finish, stop
  kRestRefused,    // after the longer time of a refusal; at a finish, stop
  kRetrySpool,     // after the retry time, a finish too: the spool's fault
  kStop,
};

void Forwarder::Loop() {
  for (;;) {
    // Nothing more is read from damage, nor sent from it.
    if (!spool_.Damage().empty()) return;
    bool finishing;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishing = finishing_;
      if (finishing && std::chrono::steady_clock::now() >= deadline_) return;
    }
    const Next next = Step();
    if (next == Next::kStop) return;
    if (next == Next::kSent) continue;
    if (finishing && next != Next::kRetrySpool) return;
    if (next == Next::kRest || next == Next::kRetrySpool) Sleep(settings_.retry);
    if (next == Next::kRestRefused) Sleep(settings_.refusedRetry);
  }
}

Forwarder::Next Forwarder::Step() {
  std::unique_ptr<PostgresStore>& store = store_;
  ReportLosses();
  // Until the watcher has its sensor's name, the spool is not its to send
  // and the watcher's start speaks for the database.
  if (!Claimed()) return Next::kRest;
  std::string error;
  const bool fresh = store == nullptr || !store->Connected();
  if (fresh) {
    std::string sqlState;
    store = OpenPostgresStore(settings_.location, StoreAccess::kWriter, error, 10, &sqlState);
    if (store == nullptr) {
      if (Refused(sqlState, error)) return Next::kRestRefused;
      Away(error);
      return Next::kRest;
    }
  }
  if (!HoldClaim(fresh)) {
    store.reset();
    return refused_ != nullptr ? Next::kRestRefused : Next::kRest;
  }
  if (fresh) {
    if (away_ || refused_ != nullptr) settings_.say("the database is back; sending the spool");
    away_ = false;
    refused_ = nullptr;
    SetHealth(true, "");
  }
  if (!RecordGap()) {
    store.reset();
    return Next::kRest;
  }
  SpoolBatch batch;
  if (!spool_.ReadBatch(settings_.batchRows, batch, error)) {
    SaySpoolFailure(error);
    return spool_.Damage().empty() ? Next::kRetrySpool : Next::kStop;
  }
  if (batch.rows == 0) {
    if (!SendHeartbeats()) store.reset();
    return refused_ != nullptr ? Next::kRestRefused : Next::kRest;
  }
  if (!store->Commit(batch.change, error)) {
    if (RowRefused(store->LastSqlState()) && SendRowByRow(batch)) {
      if (!spool_.Remove(batch.lastId, error)) SaySpoolFailure(error);
      return Next::kSent;
    }
    if (Refused(store->LastSqlState(), error)) {
      store.reset();
      return Next::kRestRefused;
    }
    // A connection that failed may be a server that went away: only one
    // made afresh can tell a refusal of the rows themselves.
    if (fresh && !failed_) {
      failed_ = true;
      settings_.say("the database refused a batch: " + error);
    }
    store.reset();
    return fresh ? Next::kRest : Next::kAgain;
  }
  failed_ = false;
  spool_.SetAccepting(true);
  if (!spool_.Remove(batch.lastId, error)) SaySpoolFailure(error);
  if (!SendHeartbeats()) store.reset();
  return Next::kSent;
}

}  // namespace quillan::inventory
