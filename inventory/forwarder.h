// Sends a spool's rows to the shared database, in order and in batches, on a
// thread of its own, so the watcher never waits on the network. Says once
// that the database is away and once that it is back, and tries again until
// it answers. A row the database refuses for what it holds (SQLSTATE classes
// 22 and 23) goes to the spool's quarantine, said once, and what follows it
// is delivered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "spool.h"

namespace quillan::inventory {

struct ForwarderSettings {
  std::string location;  // libpq connection text, without a password
  std::size_t batchRows = 5000;
  std::chrono::milliseconds retry{1000};
  // Where the forwarder's lines go (standard error in the front end).
  std::function<void(const std::string&)> say;
};

class Forwarder {
 public:
  Forwarder(Spool& spool, ForwarderSettings settings);
  ~Forwarder();
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  // Something new is in the spool.
  void Wake();
  // Sends what is left while the database answers, for at most `limit`,
  // then stops the thread; what is not sent stays in the spool for the next
  // watcher.
  void Finish(std::chrono::milliseconds limit);

 private:
  void Run();
  void Loop();
  bool SendRowByRow(const SpoolBatch& batch);
  // One batch: false when nothing was sent (empty spool or a failure).
  bool SendBatch();
  void Away(const std::string& why);
  void ReportLosses();
  // Waits for a wake-up (none counts while away), or at most `limit`.
  void Sleep(std::chrono::milliseconds limit);

  Spool& spool_;
  ForwarderSettings settings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool finishing_ = false;
  std::chrono::steady_clock::time_point deadline_;
  bool away_ = false;
  bool failed_ = false;
  SpoolLosses reportedLosses_;
  std::unique_ptr<class PostgresStore> store_;
  std::thread thread_;
};

}  // namespace quillan::inventory
