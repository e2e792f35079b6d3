// Sends a spool's rows to the shared database, in order and in batches, on a
// thread of its own, so the watcher never waits on the network. Says once
// that the database is away and once that it is back, and tries again until
// it answers. A row the database refuses for what it holds (SQLSTATE classes
// 22 and 23) goes to the spool's quarantine, said once, and what follows it
// is delivered. A refusal of the watcher itself (a login, a database or
// rights that are not there, a newer schema) is named as what it is, said
// again at most every `refusalRepeat`, and the spool keeps what is seen.
// A damaged spool ends the sending: Spool::Damage says why, and the watcher
// ends on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sensor_claim.h"
#include "spool.h"

namespace quillan::inventory {

struct ForwarderSettings {
  std::string location;  // libpq connection text, without a password
  std::size_t batchRows = 5000;
  std::chrono::milliseconds retry{1000};
  // Where the forwarder's lines go (standard error in the front end).
  std::function<void(const std::string&)> say;
  // A refused watcher knocks less often: only an operator mends a refusal.
  std::chrono::milliseconds refusedRetry{30000};
  std::chrono::milliseconds refusalRepeat{std::chrono::hours(1)};
};

// What the forwarder knows of the database, for the sensor's heartbeat.
struct DatabaseHealth {
  Millis awaySince = 0;  // 0: it answers
  std::string refusal;   // its refusal for good, as said; empty: none
};

class Forwarder {
 public:
  Forwarder(SpoolReader& spool, ForwarderSettings settings);
  ~Forwarder();
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  // The sensor name this watcher holds; nothing is sent before it is known.
  void Claim(const SensorClaim& claim);
  // Something new is in the spool.
  void Wake();
  // Sends what is left while the database answers, for at most `limit`,
  // then stops the thread; what is not sent stays in the spool for the next
  // watcher.
  void Finish(std::chrono::milliseconds limit);
  DatabaseHealth Health();

 private:
  enum class Next;
  void Run();
  // Rounds of Step until the finish (or damage) ends them.
  void Loop();
  // One round: connect, hold the claim, send a batch or the heartbeats.
  Next Step();
  bool SendRowByRow(const SpoolBatch& batch);
  // One batch: false when nothing was sent (empty spool or a failure).
  bool SendBatch();
  void Away(const std::string& why);
  // False when `sqlState` is no refusal for good; else says so when due.
  bool Refused(const std::string& sqlState, const std::string& why);
  // Renews the claim when due; false when it is not held (said, or away).
  bool HoldClaim(bool fresh);
  bool Claimed();
  void ReleaseClaim();
  bool RecordGap();
  // The spool's heartbeats not sent yet; false when the database did not
  // take them.
  bool SendHeartbeats();
  void SetHealth(bool answers, const std::string& refusal);
  void ReportLosses();
  void SaySpoolFailure(const std::string& error);
  // Waits for a wake-up (none counts while away), or at most `limit`.
  void Sleep(std::chrono::milliseconds limit);

  SpoolReader& spool_;
  ForwarderSettings settings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool finishing_ = false;
  std::chrono::steady_clock::time_point deadline_;
  bool away_ = false;
  bool failed_ = false;
  const char* refused_ = nullptr;  // the refusal's name while refused
  std::chrono::steady_clock::time_point refusalSaid_;
  SensorClaim claim_;  // under mutex_
  std::chrono::steady_clock::time_point claimRenewed_;
  SpoolLosses reportedLosses_;
  std::unique_ptr<class PostgresStore> store_;
  std::map<std::string, Millis> heartbeatSent_;  // by sensor
  std::mutex healthMutex_;
  DatabaseHealth health_;
  std::thread thread_;
};

}  // namespace quillan::inventory
