// A notifier over a real SQLite inventory that the test writes events into
// as a watcher would, with one channel of the test's choice.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "delivery_state.h"
#include "inventory_store.h"
#include "notifier.h"
#include "notify_writing.h"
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

class NotifierOnSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "hook.key") << "test-hmac-key\n";
    std::string error;
    store_ = inventory::OpenInventoryStore(Db(), inventory::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, store_) << error;
  }
  std::string Db() const { return dir_ / "inventory.db"; }

  void Commit(std::vector<EventRow> events) {
    inventory::InventoryChange change;
    change.events = std::move(events);
    std::string error;
    ASSERT_TRUE(store_->Commit(change, error)) << error;
  }

  // A notifier with one channel that every event goes to.
  std::unique_ptr<Notifier> Start(const ChannelConfig& channel) {
    NotifierOptions o;
    o.db = Db();
    o.config.channels[channel.name] = channel;
    o.config.rules.push_back(RuleConfig{.channels = {channel.name}});
    o.config.pace = {.rollupMs = 200, .attempts = attempts_, .firstRetryMs = 50, .longestRetryMs = 200};
    o.writing = cli::FrontEndWriting();
    o.say = [this](const std::string& m) { said_ += m + "\n"; };
    std::string error;
    auto n = Notifier::Start(std::move(o), error);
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

  std::string Sql(const std::string& sql) {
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

  test::ScratchDir dir_{"notifier"};
  std::unique_ptr<inventory::InventoryStore> store_;
  std::string said_;
  int attempts_ = 50;
};

}  // namespace quillan::notify
