// A notifier over a real SQLite inventory that the test writes events into
// as a watcher would, with one channel of the test's choice.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <mutex>

#include "delivery_state.h"
#include "inventory_store.h"
#include "notifier.h"
#include "notify_writing.h"
#include "postgres_server.h"
#include "postgres_store.h"
#include "scratch_dir.h"
#include "wait_until.h"
#include "webhook_log.h"

namespace quillan::notify {

using inventory::EventKind;
using inventory::EventRow;
using std::chrono::seconds;

inline EventRow Event(std::int64_t sequence, const char* sensor, EventKind kind, inventory::Millis time,
               const char* mac, const char* ip, const char* other = "") {
  EventRow e;
  e.sequence = sequence;
  e.sensor = sensor;
  e.kind = kind;
  e.time = time;
  e.mac = mac;
  e.model = "RG73";
  e.ip = ip;
  e.adapter = "eth0";
  e.otherMac = other;
  return e;
}

class NotifierFixture : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir_ / "hook.key") << "test-hmac-key\n"; }
  // The inventory's location, as --db takes it.
  virtual std::string Db() const = 0;
  // One SQL text's rows, values joined by '|', each row ended by a line end.
  virtual std::string Sql(const std::string& sql) = 0;

  void Commit(std::vector<EventRow> events) {
    inventory::InventoryChange change;
    change.events = std::move(events);
    std::string error;
    ASSERT_TRUE(store_->Commit(change, error)) << error;
  }

  // A notifier with one channel that every event goes to; null with
  // `error` when it cannot start.
  std::unique_ptr<Notifier> TryStart(const ChannelConfig& channel, std::string& error) {
    NotifierOptions o;
    o.db = Db();
    o.config.channels[channel.name] = channel;
    o.config.rules.push_back(RuleConfig{.sensorStates = sensorStates_, .channels = {channel.name}});
    o.config.pace = {.rollupMs = 200, .attempts = attempts_, .firstRetryMs = 50, .longestRetryMs = 200};
    o.writing = cli::FrontEndWriting();
    o.say = [this](const std::string& m) {
      std::lock_guard<std::mutex> hold(saidLock_);
      said_ += m + "\n";
    };
    return Notifier::Start(std::move(o), error);
  }
  std::unique_ptr<Notifier> Start(const ChannelConfig& channel) {
    std::string error;
    auto n = TryStart(channel, error);
    EXPECT_NE(nullptr, n) << error;
    return n;
  }

  std::unique_ptr<Notifier> Start(const std::string& webhookUrl) {
    return Start(ChannelConfig{.name = "hook", .type = "webhook", .url = webhookUrl,
                               .secret = "test-hmac-key"});
  }

  // Polls until every one of `events` has been taken by the receiver.
  bool DeliveredAll(Notifier& n, test::WebhookReceiver& r, const std::vector<std::string>& events) {
    return test::WaitUntil([&] {
      n.Poll();
      const auto taken = test::AcceptedEvents(r.Requests());
      for (const std::string& e : events)
        if (taken.count(e) == 0) return false;
      return true;
    }, seconds(30));
  }

  // The notifier over the inventory of any store, up to a restart: what
  // came before its first start is history; a late event (an older time,
  // a higher number) and a sensor that appears later are told; a conflict's
  // second MAC adds nothing; a delivery owed when it ends goes after its
  // restart under the same id; nothing is told twice.
  void CheckEveryEventToldOnceUnderOneId();

  test::ScratchDir dir_{"notifier"};
  std::unique_ptr<inventory::InventoryStore> store_;
  // What the notifier said, from its workers' threads as well.
  std::string Said() {
    std::lock_guard<std::mutex> hold(saidLock_);
    return said_;
  }
  std::mutex saidLock_;
  std::string said_;
  int attempts_ = 50;
  std::set<std::string> sensorStates_;  // health changes the rule takes too
};

class NotifierOnSqlite : public NotifierFixture {
 protected:
  void SetUp() override {
    NotifierFixture::SetUp();
    std::string error;
    store_ = inventory::OpenInventoryStore(Db(), inventory::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, store_) << error;
  }
  std::string Db() const override { return dir_ / "inventory.db"; }
  std::string Sql(const std::string& sql) override {
    sqlite3* db = nullptr;
    sqlite3_open_v2(Db().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    sqlite3_exec(db, sql.c_str(), [](void* to, int n, char** values, char**) {
      for (int i = 0; i < n; ++i) *static_cast<std::string*>(to) += std::string(i ? "|" : "") + (values[i] ? values[i] : "");
      *static_cast<std::string*>(to) += "\n";
      return 0;
    }, &out, nullptr);
    sqlite3_close(db);
    return out;
  }

};

class NotifierOnPostgres : public NotifierFixture {
 protected:
  void SetUp() override {
    NotifierFixture::SetUp();
    setenv("PGPASSFILE", server_.PassFile().c_str(), 1);
    std::string error;
    store_ = inventory::OpenPostgresStore(Db(), inventory::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, store_) << error;
  }
  std::string Db() const override { return server_.Uri(); }
  std::string Sql(const std::string& sql) override { return server_.Query(sql); }

  test::PostgresServer server_;
};

}  // namespace quillan::notify
