// A sensor's health: the state word its latest heartbeat gives, and the
// heartbeat kept by an inventory file and by a spool, the latest of each
// sensor, through the real libsqlite3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "device_watch.h"
#include "inventory_store.h"
#include "sensor_health.h"
#include "spool.h"

namespace quillan::inventory {
namespace {

namespace fs = std::filesystem;

constexpr Millis kNow = 1'800'000'000'000;

HeartbeatRow Beat(const std::string& sensor, Millis time) {
  HeartbeatRow h;
  h.sensor = sensor;
  h.time = time;
  h.started = time - 60'000;
  h.listening = "eth0 ";
  return h;
}

TEST(SensorHealth, TheFirstStateThatHoldsNamesTheSensor) {
  struct Case {
    const char* name;
    void (*arrange)(HeartbeatRow&);
    Millis age;
    const char* word;
  };
  const Case cases[] = {
      {"all well", [](HeartbeatRow&) {}, 1'000, "listening"},
      {"all well at three minutes", [](HeartbeatRow&) {}, kSilentAfterMs, "listening"},
      {"running, no word for longer", [](HeartbeatRow&) {}, kSilentAfterMs + 1, "silent"},
      {"stopped long ago", [](HeartbeatRow& h) { h.running = false; }, 86'400'000, "stopped"},
      {"stopped with an adapter lost",
       [](HeartbeatRow& h) {
         h.running = false;
         h.lost = "eth1 ";
       },
       1'000, "stopped"},
      {"an adapter lost", [](HeartbeatRow& h) { h.lost = "eth1 "; }, 1'000, "adapter-lost"},
      {"an adapter without carrier",
       [](HeartbeatRow& h) { h.lost = "eth1:no-carrier "; }, 1'000, "no-carrier"},
      {"one lost, one without carrier",
       [](HeartbeatRow& h) { h.lost = "eth2:no-carrier eth1 "; }, 1'000, "adapter-lost"},
      {"every adapter lost",
       [](HeartbeatRow& h) {
         h.listening.clear();
         h.lost = "eth0 ";
       },
       1'000, "adapter-lost"},
      {"database away",
       [](HeartbeatRow& h) {
         h.databaseAwaySince = kNow - 5'000;
         h.lost = "eth1 ";
       },
       1'000, "database-away"},
      {"database refusing",
       [](HeartbeatRow& h) {
         h.databaseAwaySince = kNow - 5'000;
         h.databaseRefusal = "the database refuses the login (password authentication failed)";
       },
       1'000, "database-refused"},
      {"refused, then silent",
       [](HeartbeatRow& h) { h.databaseRefusal = "the database refuses the login"; },
       kSilentAfterMs + 1, "silent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeartbeatRow h = Beat("s1", kNow - c.age);
    c.arrange(h);
    EXPECT_STREQ(c.word, SensorStatusName(StatusOf(h, kNow)));
  }
  // Every word is told apart and explained.
  std::vector<std::string> words;
  for (const SensorStatusWord& w : SensorStatusWords()) {
    EXPECT_STRNE("", w.meaning) << w.word;
    EXPECT_EQ(w.word, std::string(SensorStatusName(w.state)));
    for (const std::string& earlier : words) EXPECT_NE(earlier, w.word);
    words.emplace_back(w.word);
  }
  EXPECT_EQ(7u, words.size());  // no-carrier joined them
}

// A device is shown unwatched, unless gone, while its sensor's latest
// heartbeat says it does not listen where the device was last seen; its
// stored state otherwise, and for a sensor that never wrote a heartbeat.
TEST(SensorHealth, DevicesWhereTheSensorDoesNotListenAreShownUnwatched) {
  struct Case {
    const char* name;
    void (*arrange)(HeartbeatRow&);
    Millis age;
    DeviceState stored;
    const char* adapter;
    DeviceState shown;
  };
  const auto stopped = [](HeartbeatRow& h) { h.running = false; };
  const auto lostEth1 = [](HeartbeatRow& h) { h.lost = "eth1 "; };
  const auto away = [](HeartbeatRow& h) { h.databaseAwaySince = kNow - 5'000; };
  using S = DeviceState;
  const Case cases[] = {
      {"listening", [](HeartbeatRow&) {}, 1'000, S::kOnline, "eth0", S::kOnline},
      {"listening, in conflict", [](HeartbeatRow&) {}, 1'000, S::kConflict, "eth0",
       S::kConflict},
      {"stopped", stopped, 1'000, S::kOnline, "eth0", S::kUnwatched},
      {"stopped, flapping", stopped, 1'000, S::kFlapping, "eth0", S::kUnwatched},
      {"stopped, gone stays gone", stopped, 1'000, S::kGone, "eth0", S::kGone},
      {"silent", [](HeartbeatRow&) {}, kSilentAfterMs + 1, S::kConflict, "eth0", S::kUnwatched},
      {"its adapter lost", lostEth1, 1'000, S::kOnline, "eth1", S::kUnwatched},
      {"another adapter lost", lostEth1, 1'000, S::kOnline, "eth0", S::kOnline},
      {"its adapter without carrier", [](HeartbeatRow& h) { h.lost = "eth0:no-carrier "; },
       1'000, S::kFlapping, "eth0", S::kUnwatched},
      {"the database away: it still listens", away, 1'000, S::kOnline, "eth0", S::kOnline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeartbeatRow beat = Beat("s1", kNow - c.age);
    c.arrange(beat);
    DeviceWatch watch;
    watch.Add(beat, kNow);
    DeviceRow row{"s1", "02:5C:B1:00:00:01", "M", "10.0.0.7", c.adapter, 0, kNow, c.stored};
    EXPECT_EQ(DeviceStateName(c.shown), std::string(DeviceStateName(watch.Shown(row))));
    row.sensor = "without-heartbeat";
    EXPECT_EQ(DeviceStateName(c.stored), std::string(DeviceStateName(watch.Shown(row))));
  }
}

// The `lost` list holds both kinds, told apart by the carrier mark; readers
// show each kind by its names alone.
TEST(SensorHealth, LostAndCarrierlessAdaptersAreToldApart) {
  HeartbeatRow beat = Beat("s1", kNow);
  beat.lost = "eth1 eth2:no-carrier eth3 br0:no-carrier ";
  EXPECT_EQ((std::vector<std::string>{"eth1", "eth3"}), LostAdapters(beat));
  EXPECT_EQ((std::vector<std::string>{"eth2", "br0"}), CarrierlessAdapters(beat));
  std::map<std::string, std::string> shown;
  std::map<std::string, std::vector<std::string>> listed;
  for (const HealthValue& v : HealthValues(beat, kNow)) {
    if (v.value && std::holds_alternative<std::string>(*v.value))
      shown[v.name] = std::get<std::string>(*v.value);
    if (v.value && std::holds_alternative<std::vector<std::string>>(*v.value))
      listed[v.name] = std::get<std::vector<std::string>>(*v.value);
  }
  EXPECT_EQ((std::vector<std::string>{"eth1", "eth3"}), listed["lost"]);
  EXPECT_EQ((std::vector<std::string>{"eth2", "br0"}), listed["no_carrier"]);
  EXPECT_EQ("adapter-lost", shown["state"]);
}

// What a store's filter is told of where no one listens: a sensor that does
// not listen as a whole, the unheard adapters of one that does; a sensor
// that listens everywhere, or never wrote a heartbeat, not at all.
TEST(SensorHealth, WhereNoOneListensIsTheStoppedSensorsAndTheUnheardAdapters) {
  DeviceWatch watch;
  HeartbeatRow stopped = Beat("s-stopped", kNow);
  stopped.running = false;
  stopped.lost = "eth9 ";  // said by all of it: not listed again
  HeartbeatRow silent = Beat("s-silent", kNow - kSilentAfterMs - 1);
  HeartbeatRow lost = Beat("s-lost", kNow);
  lost.lost = "eth2 eth1:no-carrier ";
  for (const HeartbeatRow& beat : {stopped, silent, lost, Beat("s-fine", kNow)}) watch.Add(beat, kNow);
  const Unheard where = watch.Where();
  EXPECT_EQ((std::vector<std::string>{"s-silent", "s-stopped"}), where.sensors);
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"s-lost", "eth1"}, {"s-lost", "eth2"}}),
            where.adapters);
  EXPECT_TRUE(DeviceWatch().Where().Empty());
}

TEST(SensorHealth, ValuesAHeartbeatDoesNotHoldAreNone) {
  HeartbeatRow h = Beat("s1", kNow);
  h.lost = "eth1 eth2 ";
  std::map<std::string, HealthValue> byName;
  for (const HealthValue& v : HealthValues(h, kNow)) byName.emplace(v.name, v);
  using Names = std::vector<std::string>;
  EXPECT_EQ((Names{"eth1", "eth2"}), std::get<Names>(*byName.at("lost").value));
  EXPECT_EQ((Names{"eth0"}), std::get<Names>(*byName.at("listening").value));
  // A list of none is an empty list, not a missing value.
  EXPECT_EQ(Names{}, std::get<Names>(*byName.at("no_carrier").value));
  EXPECT_FALSE(byName.at("spool_backlog").value);  // a file's watcher has no spool
  EXPECT_FALSE(byName.at("database_away_since").value);
  EXPECT_FALSE(byName.at("database_refusal").value);
  h.spoolBacklog = 0;
  for (const HealthValue& v : HealthValues(h, kNow))
    if (std::string(v.name) == "spool_backlog") EXPECT_EQ(0, std::get<std::int64_t>(*v.value));
}

class HeartbeatStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillan-beat-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Each sensor's latest heartbeat is kept, in the inventory file and in the
// spool, where it also says how many rows wait to be sent.
TEST_F(HeartbeatStoreTest, TheLatestHeartbeatOfEachSensorIsKept) {
  std::string error;
  auto store = OpenInventoryStore(dir_ / "inventory.db", StoreAccess::kWriter, error);
  ASSERT_NE(store, nullptr) << error;
  auto spool = Spool::Open(dir_ / "spool.db", kDefaultSpoolLimit, error);
  ASSERT_NE(spool, nullptr) << error;
  InventoryChange change;
  change.heartbeats = {Beat("s1", kNow - 2'000), Beat("s2", kNow - 1'000)};
  change.events.push_back(EventRow{1, "s1", EventKind::kNew, kNow, "02:5C:B1:00:00:01"});
  ASSERT_TRUE(store->Commit(change, error)) << error;
  ASSERT_TRUE(spool->writer->Append(change, error)) << error;
  HeartbeatRow last = Beat("s1", kNow);
  last.running = false;
  last.lost = "eth1 ";
  last.frames = 12;
  last.drops = 3;
  last.events = 1;
  change = InventoryChange{};
  change.heartbeats.push_back(last);
  ASSERT_TRUE(store->Commit(change, error)) << error;
  ASSERT_TRUE(spool->writer->Append(change, error)) << error;

  std::vector<HeartbeatRow> seen;
  const auto keep = [&](const HeartbeatRow& h) {
    seen.push_back(h);
    return true;
  };
  auto reader = OpenInventoryReader(dir_ / "inventory.db", error);
  ASSERT_NE(reader, nullptr) << error;
  ASSERT_TRUE(reader->VisitHeartbeats("", keep, error)) << error;
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("s1", seen[0].sensor);
  EXPECT_EQ(kNow, seen[0].time);
  EXPECT_FALSE(seen[0].running);
  EXPECT_EQ("eth1 ", seen[0].lost);
  EXPECT_EQ(12, seen[0].frames);
  EXPECT_EQ(3, seen[0].drops);
  EXPECT_EQ(-1, seen[0].spoolBacklog);
  EXPECT_EQ("s2", seen[1].sensor);
  seen.clear();
  ASSERT_TRUE(reader->VisitHeartbeats("s2", keep, error)) << error;
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("s2", seen[0].sensor);

  seen.clear();
  ASSERT_TRUE(ReadSpoolHeartbeats(dir_ / "spool.db", keep, error)) << error;
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(kNow, seen[0].time);
  EXPECT_EQ(1, seen[0].spoolBacklog);  // the event, not yet sent
  EXPECT_EQ(1, seen[1].spoolBacklog);
  // An inventory file is no spool.
  EXPECT_FALSE(ReadSpoolHeartbeats(dir_ / "inventory.db", keep, error));
}

}  // namespace
}  // namespace quillan::inventory
