// The notifier over a real SQLite inventory and a webhook receiver on
// loopback that refuses deliveries: events are followed per sensor by their
// numbers (a late event with an older time is still told), a sensor that
// appears later is followed from its first event, what came before the
// first start is not news, a conflict is told once, and a restart resumes
// what was owed under the same ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "notifier_fixture.h"

namespace quillan::notify {

void NotifierFixture::CheckEveryEventToldOnceUnderOneId() {
  test::WebhookReceiver receiver(dir_ / "hook.log", 3, dir_ / "hook.key");
  // Before the first start: history, not news.
  Commit({Event(1, "s1", EventKind::kNew, 5'000, "02:5C:B1:00:00:01", "10.0.0.1")});
  auto n = Start(receiver.Url());
  ASSERT_NE(nullptr, n);
  // A second notifier would tell everything again under other ids.
  std::string refusal;
  EXPECT_EQ(nullptr, TryStart(ChannelConfig{.name = "hook", .type = "webhook", .url = receiver.Url()},
                              refusal));
  EXPECT_EQ("another quillan notify works on this inventory", refusal);
  // s1#3 came late through a spool: its time is older than s1#2's and than
  // anything told before; s2 is a sensor that appears now.
  Commit({Event(2, "s1", EventKind::kGone, 9'000, "02:5C:B1:00:00:01", "10.0.0.1")});
  Commit({Event(3, "s1", EventKind::kNew, 1'000, "02:5C:B1:00:00:02", "10.0.0.2"),
          Event(1, "s2", EventKind::kNew, 2'000, "02:5C:B1:00:00:03", "10.0.0.3")});
  ASSERT_TRUE(DeliveredAll(*n, receiver, {"s1#2", "s1#3", "s2#1"})) << Said();
  EXPECT_NE(std::string::npos, Said().find("channel hook: delivery ")) << Said();
  EXPECT_NE(std::string::npos, Said().find(" not taken (HTTP 503: no); trying again")) << Said();

  // A delivery owed when the notifier ends is sent after its restart, under
  // its id; the conflict's second MAC adds nothing while it lasts.
  n.reset();
  Commit({Event(4, "s1", EventKind::kIpConflict, 10'000, "02:5C:B1:00:00:02", "10.0.0.9",
                "02:5C:B1:00:00:04"),
          Event(5, "s1", EventKind::kIpConflict, 10'001, "02:5C:B1:00:00:05", "10.0.0.9",
                "02:5C:B1:00:00:04")});
  // Nothing listens there: the delivery stays owed.
  n = Start("http://127.0.0.1:9/hook");
  ASSERT_NE(nullptr, n);
  std::string owed;
  ASSERT_TRUE(test::WaitUntil([&] {
    n->Poll();
    owed = Sql("SELECT id FROM quillan_notify_delivery WHERE state = 'pending' AND attempts > 0");
    return !owed.empty();
  }, seconds(30))) << Said();
  n.reset();
  n = Start(receiver.Url());
  ASSERT_NE(nullptr, n);
  Commit({Event(6, "s1", EventKind::kIpConflictEnded, 11'000, "02:5C:B1:00:00:04", "10.0.0.9",
                "02:5C:B1:00:00:02")});
  ASSERT_TRUE(DeliveredAll(*n, receiver, {"s1#4", "s1#6"})) << Said();
  n.reset();

  const auto log = receiver.Requests();
  test::ExpectDeliveredOnceUnderOneId(log);
  const auto resumed = std::find_if(log.begin(), log.end(), [](const test::WebhookRequest& r) {
    return r.events == std::vector<std::string>{"s1#4"};
  });
  ASSERT_NE(log.end(), resumed);
  EXPECT_EQ(owed, resumed->key + "\n");
  const std::map<std::string, int> once = {{"s1#2", 1}, {"s1#3", 1}, {"s1#4", 1}, {"s1#6", 1},
                                           {"s2#1", 1}};
  EXPECT_EQ(once, test::AcceptedEvents(log));
  EXPECT_EQ("", Sql("SELECT id FROM quillan_notify_delivery WHERE state != 'sent'"));
  EXPECT_EQ("s1|6\ns2|1\n", Sql("SELECT sensor, last_sequence FROM quillan_notify_cursor ORDER BY sensor"));
}

TEST_F(NotifierOnSqlite, LateEventsNewSensorsAndARestartAreToldOnceUnderOneId) {
  CheckEveryEventToldOnceUnderOneId();
}

TEST_F(NotifierOnPostgres, LateEventsNewSensorsAndARestartAreToldOnceUnderOneId) {
  CheckEveryEventToldOnceUnderOneId();
}

TEST_F(NotifierOnSqlite, ADeliveryNeverTakenIsMarkedFailedAndKeptAfterItsAttempts) {
  test::WebhookReceiver receiver(dir_ / "hook.log", 1'000'000, dir_ / "hook.key");
  attempts_ = 4;
  auto n = Start(receiver.Url());
  ASSERT_NE(nullptr, n);
  Commit({Event(1, "s1", EventKind::kNew, 5'000, "02:5C:B1:00:00:01", "10.0.0.1")});
  ASSERT_TRUE(test::WaitUntil([&] {
    n->Poll();
    return Said().find(" failed after 4 attempts: HTTP 503: no") != std::string::npos;
  }, seconds(60))) << Said();
  n.reset();
  EXPECT_EQ(4u, receiver.Requests().size());
  EXPECT_EQ("failed|4|HTTP 503: no\n",
            Sql("SELECT state, attempts, last_error FROM quillan_notify_delivery"));
}

// A first start that made the tables but was cut short before it recorded
// where it starts is a first start again: what came before is not told.
TEST_F(NotifierOnSqlite, AFirstStartCutShortIsAFirstStartAgain) {
  test::WebhookReceiver receiver(dir_ / "hook.log", 0, dir_ / "hook.key");
  Commit({Event(1, "s1", EventKind::kNew, 5'000, "02:5C:B1:00:00:01", "10.0.0.1")});
  {
    bool fresh = false;
    std::string error;
    ASSERT_NE(nullptr, DeliveryState::Open(Db(), fresh, error)) << error;
    EXPECT_TRUE(fresh);
  }
  auto n = Start(receiver.Url());
  ASSERT_NE(nullptr, n);
  Commit({Event(2, "s1", EventKind::kGone, 9'000, "02:5C:B1:00:00:01", "10.0.0.1")});
  ASSERT_TRUE(DeliveredAll(*n, receiver, {"s1#2"})) << Said();
  n.reset();
  EXPECT_EQ((std::map<std::string, int>{{"s1#2", 1}}), test::AcceptedEvents(receiver.Requests()));
}

// A sensor's health as its heartbeats tell it: a change is told (in the
// webhook's "sensors"), the state it was in at the first start is not.
TEST_F(NotifierOnSqlite, ASensorThatStopsListeningIsToldAndSoIsItsReturn) {
  test::WebhookReceiver receiver(dir_ / "hook.log", 0, dir_ / "hook.key");
  const auto beat = [&](const char* lost) {
    inventory::InventoryChange change;
    const inventory::Millis now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    change.heartbeats.push_back({.sensor = "berlin", .time = now, .started = now,
                                 .listening = "eth0 ", .lost = lost});
    std::string error;
    ASSERT_TRUE(store_->Commit(change, error)) << error;
  };
  sensorStates_ = {"adapter-lost", "listening"};
  beat("");
  auto n = Start(receiver.Url());
  ASSERT_NE(nullptr, n);
  const auto bodies = [&] {
    std::string all;
    for (const auto& r : receiver.Requests()) all += r.body + "\n";
    return all;
  };
  beat("eth1 ");
  ASSERT_TRUE(test::WaitUntil([&] {
    n->Poll();
    return bodies().find("adapter-lost") != std::string::npos;
  }, seconds(30))) << Said();
  beat("");
  ASSERT_TRUE(test::WaitUntil([&] {
    n->Poll();
    return receiver.Requests().size() == 2;
  }, seconds(30))) << Said();
  const std::string told = bodies();
  EXPECT_NE(std::string::npos, told.find(R"({\"sensor\":\"berlin\",\"state\":\"adapter-lost\",\"previous\":\"listening\",)")) << told;
  EXPECT_NE(std::string::npos, told.find(R"({\"sensor\":\"berlin\",\"state\":\"listening\",\"previous\":\"adapter-lost\",)")) << told;
  EXPECT_EQ(2u, receiver.Requests().size()) << told;
}

}  // namespace quillan::notify
