// The FleetView over today's store, on a SQLite inventory written through
// the store's own writer role: filters, every sort, keyset pages that add up
// to the whole list, events newest first and the live cursor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "fleet_cursor.h"
#include "fleet_json.h"
#include "inventory_store.h"
#include "store_fleet_view.h"

namespace quillan::serve {
namespace {

namespace fs = std::filesystem;
namespace inv = quillan::inventory;

class StoreFleetView : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillan-store-view-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string error;
    auto writer = inv::OpenInventoryStore(Path(), inv::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    inv::InventoryChange change;
    // Ten devices of two sensors; the IPs run against the MACs, so that
    // sorting by IP is a different order from sorting by MAC.
    for (int i = 0; i < 10; ++i) {
      char mac[32], ip[32];
      std::snprintf(mac, sizeof mac, "02:5C:B1:00:00:%02d", i);
      std::snprintf(ip, sizeof ip, "10.0.0.%d", 50 - i);
      const std::string sensor = i % 2 ? "north" : "<b>south</b>";
      const std::string model = i < 3 ? "RG73" : "VB85LT";
      change.devices.push_back({sensor, mac, model, ip, "eth0", 1000 + i, 2000 + i});
      change.events.push_back({i / 2 + 1, sensor, inv::EventKind::kNew, 1000 + i, mac, model, ip,
                               "", "eth0", ""});
      // The last three behind a trunk's tags, in VLAN 40.
      if (i >= 7) change.devices.back().vlan = change.events.back().vlan = 40;
    }
    change.events.push_back({6, "<b>south</b>", inv::EventKind::kIpChanged, 5000,
                             "02:5C:B1:00:00:00", "RG73", "10.0.0.99", "10.0.0.50", "eth0", ""});
    // IPv6 addresses of the first device.
    change.ipv6 = {{"<b>south</b>", "02:5C:B1:00:00:00", "fe80::1", inv::Ipv6Scope::kLinkLocal,
                    1000, 4000},
                   {"<b>south</b>", "02:5C:B1:00:00:00", "2001:db8::1", inv::Ipv6Scope::kGlobal,
                    3000, 3500}};
    ASSERT_TRUE(writer->Commit(change, error)) << error;
    view_ = OpenStoreFleetView(Path(), error);
    ASSERT_NE(nullptr, view_) << error;
  }
  void TearDown() override {
    view_.reset();
    fs::remove_all(dir_);
  }
  std::string Path() const { return (dir_ / "inventory.db").string(); }

  // Every page of `query`, `limit` rows at a time, as "MAC/sensor".
  std::vector<std::string> AllPages(DeviceQuery query, std::size_t limit) {
    std::vector<std::string> keys;
    query.limit = limit;
    for (int pages = 0; pages < 20; ++pages) {
      Shared<DevicePage> shared;
      std::string error;
      EXPECT_TRUE(view_->Devices(query, shared, error)) << error;
      if (shared == nullptr) break;
      const DevicePage& page = *shared;
      EXPECT_LE(page.devices.size(), limit);
      for (const Device& d : page.devices) keys.push_back(d.mac + "/" + d.sensor);
      if (page.next.empty()) break;
      query.after = page.next;
    }
    return keys;
  }

  fs::path dir_;
  std::unique_ptr<FleetView> view_;
};

TEST_F(StoreFleetView, KeysetPagesAddUpToTheWholeOrderForEverySort) {
  for (DeviceColumn column : {DeviceColumn::kMac, DeviceColumn::kIp, DeviceColumn::kSensor,
                              DeviceColumn::kModel, DeviceColumn::kLastSeen}) {
    for (bool descending : {false, true}) {
      DeviceQuery query;
      query.sort = column;
      query.descending = descending;
      const auto whole = AllPages(query, 1000);
      ASSERT_EQ(10u, whole.size());
      EXPECT_EQ(whole, AllPages(query, 3)) << ColumnName(column) << descending;
    }
  }
  DeviceQuery byIp;
  byIp.sort = DeviceColumn::kIp;
  const auto ipOrder = AllPages(byIp, 1000);
  EXPECT_EQ("02:5C:B1:00:00:09/north", ipOrder.front());  // 10.0.0.41
}

// A search matching more than the count stops at is looked for first in a
// short walk down the order, then sorted. The matches: a page's worth at
// one end of the order, the rest past any short walk from there. Every
// match comes once and in order, also after a walk that found exactly a
// page and no more.
TEST_F(StoreFleetView, ABroadSearchPagesThroughEveryMatchWhereverTheyLie) {
  std::string error;
  const auto matches = [](int i) { return i < 1000 || i >= 21000; };
  {
    auto writer = inv::OpenInventoryStore(Path(), inv::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    inv::InventoryChange change;
    for (int i = 0; i < 30000; ++i) {
      char mac[32];
      std::snprintf(mac, sizeof mac, "02:5C:B1:01:%02X:%02X", i >> 8, i & 255);
      change.devices.push_back({"east", mac, matches(i) ? "RG1" : "VB2", "10.9.0.1", "eth0", 1000,
                                100000 + i});
    }
    ASSERT_TRUE(writer->Commit(change, error)) << error;
  }
  const auto key = [](int i) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:5C:B1:01:%02X:%02X/east", i >> 8, i & 255);
    return std::string(mac);
  };
  for (bool descending : {false, true}) {
    std::vector<std::string> expected;
    for (int i = 0; i < 30000; ++i)
      if (matches(i)) expected.push_back(key(i));
    if (descending) std::reverse(expected.begin(), expected.end());
    DeviceQuery query{.search = "RG1", .sensor = "east", .sort = DeviceColumn::kLastSeen,
                      .descending = descending};
    EXPECT_EQ(expected, AllPages(query, 1000)) << descending;
  }
  Shared<DevicePage> first;
  ASSERT_TRUE(view_->Devices({.search = "rg1", .sort = DeviceColumn::kLastSeen}, first, error))
      << error;
  EXPECT_TRUE(first->matchingAtLeast);
  EXPECT_EQ(key(0), first->devices.front().mac + "/east");
}

TEST_F(StoreFleetView, FiltersAndSearchCountWhatMatches) {
  const struct {
    DeviceQuery query;
    std::uint64_t matching;
  } cases[] = {
      {{.search = "rg7"}, 3},
      {{.search = "10.0.0.4"}, 9},
      {{.search = "02:5c:b1:00:00:07"}, 1},
      {{.search = "02-5C-B1-00-00-0"}, 10},
      {{.search = "b1:00:00:07"}, 0},  // the start of a MAC, not a part
      {{.sensor = "<b>south</b>"}, 5},
      {{.sensor = "north", .model = "RG73"}, 1},
      {{.state = DeviceState::kOnline}, 10},
      {{.state = DeviceState::kGone}, 0},
      {{.vlan = 40}, 3},
      {{.vlan = inv::kNoVlanId}, 7},
      {{.sensor = "north", .vlan = 40}, 2},
  };
  for (const auto& c : cases) {
    Shared<DevicePage> page;
    std::string error;
    ASSERT_TRUE(view_->Devices(c.query, page, error)) << error;
    EXPECT_EQ(c.matching, page->matching) << c.query.search << c.query.sensor;
    EXPECT_EQ(c.matching, page->devices.size());
  }
}

// The API's rows carry the VLAN as a number, or null for none; events
// filter by it too.
TEST_F(StoreFleetView, RowsCarryTheirVlanAndFilterByIt) {
  DeviceQuery devices;
  devices.vlan = 40;
  Shared<DevicePage> page;
  std::string error;
  ASSERT_TRUE(view_->Devices(devices, page, error)) << error;
  ASSERT_EQ(3u, page->devices.size());
  EXPECT_NE(std::string::npos, DeviceJson(page->devices[0], {}).find(",\"vlan\":40,"));
  const std::string csv = DeviceCsv(page->devices[0], {});
  EXPECT_EQ(",40,\r\n", csv.substr(csv.size() - 6));  // the VLAN, then no IPv6 address
  devices.vlan = inv::kNoVlanId;
  ASSERT_TRUE(view_->Devices(devices, page, error)) << error;
  ASSERT_EQ(7u, page->devices.size());
  EXPECT_NE(std::string::npos, DeviceJson(page->devices[0], {}).find(",\"vlan\":null,"));
  EventQuery events;
  events.vlan = 40;
  EventPage tagged;
  ASSERT_TRUE(view_->Events(events, tagged, error)) << error;
  ASSERT_EQ(3u, tagged.events.size());
  for (const Event& e : tagged.events)
    EXPECT_NE(std::string::npos, EventJson(e).find(",\"vlan\":40}")) << EventJson(e);
}

TEST_F(StoreFleetView, EventsNewestFirstWithCursorsAndTheLiveTail) {
  EventQuery query;
  query.limit = 4;
  EventPage first, second;
  std::string error;
  ASSERT_TRUE(view_->Events(query, first, error)) << error;
  ASSERT_EQ(4u, first.events.size());
  EXPECT_EQ(inv::EventKind::kIpChanged, first.events[0].kind);
  EXPECT_EQ("10.0.0.50", first.events[0].oldIp);
  EXPECT_EQ("", first.events[0].oldAdapter);
  query.after = first.next;
  ASSERT_TRUE(view_->Events(query, second, error)) << error;
  ASSERT_FALSE(second.events.empty());
  EXPECT_LT(second.events[0].time, first.events[3].time);

  // Nothing is newer than the newest; an empty cursor means everything.
  EventQuery live;
  live.newerThan = first.newest;
  EventPage tail;
  ASSERT_TRUE(view_->Events(live, tail, error)) << error;
  EXPECT_TRUE(tail.events.empty());
  EXPECT_EQ(first.newest, tail.newest);
  live.newerThan = "";
  live.kind = "new";
  ASSERT_TRUE(view_->Events(live, tail, error)) << error;
  ASSERT_EQ(10u, tail.events.size());
  EXPECT_EQ(1000, tail.events.front().time);  // oldest first

  query.after = "not a cursor";
  EXPECT_FALSE(view_->Events(query, second, error));
  EXPECT_EQ(kBadCursorError, error);
}

TEST_F(StoreFleetView, DeviceHistoryAndCounts) {
  DeviceHistory history;
  std::string error;
  ASSERT_TRUE(view_->DeviceByMac("02:5C:B1:00:00:00", history, error)) << error;
  // The intervals of `quillan history`: the current IP, the adapter and the
  // presence open.
  std::vector<std::string> intervals;
  for (const inv::HistoryInterval& h : history.intervals)
    intervals.push_back(std::string(h.what) + " " + h.value + " " + std::to_string(h.from) + "-" +
                        std::to_string(h.to));
  EXPECT_EQ((std::vector<std::string>{"online  1000-0", "ip 10.0.0.50 1000-5000",
                                      "adapter eth0 1000-0", "ip 10.0.0.99 5000-0",
                                      "ipv6-global 2001:db8::1 3000-3500",
                                      "ipv6-link-local fe80::1 1000-4000"}),
            intervals);
  EXPECT_EQ(2, static_cast<int>(history.events.size()));
  ASSERT_EQ(2u, history.ipv6.size());
  EXPECT_EQ("2001:db8::1", history.ipv6[0].address);
  EXPECT_EQ(inv::Ipv6Scope::kGlobal, history.ipv6[0].scope);
  EXPECT_EQ("fe80::1", history.ipv6[1].address);
  EXPECT_EQ(1000, history.ipv6[1].firstSeen);
  EXPECT_EQ(4000, history.ipv6[1].lastSeen);
  const std::string json = HistoryJson(history);
  EXPECT_NE(std::string::npos,
            json.find(R"("ipv6":[{"address":"2001:db8::1","scope":"global","sensor":"<b>south</b>",)"))
      << json;
  EXPECT_FALSE(view_->DeviceByMac("02:5C:B1:FF:FF:FF", history, error));
  EXPECT_TRUE(error.empty());

  Shared<FleetCounts> shared;
  ASSERT_TRUE(view_->Counts(shared, error)) << error;
  FleetCounts counts = *shared;
  EXPECT_EQ(10u, counts.devices);
  EXPECT_EQ(10u, counts.byState[DeviceState::kOnline]);
  EXPECT_EQ(3u, counts.byModel["RG73"]);
  EXPECT_EQ(5u, counts.bySensor["north"]);
  EXPECT_EQ(1u, (counts.eventsByKindAndSensor[{"ip-changed", "<b>south</b>"}]));
}

// Each sensor with its latest heartbeat, also one known by its heartbeat
// alone; a sensor without one has none.
TEST_F(StoreFleetView, SensorsCarryTheirLatestHeartbeat) {
  std::string error;
  {
    auto writer = inv::OpenInventoryStore(Path(), inv::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    inv::InventoryChange change;
    inv::HeartbeatRow north;
    north.sensor = "north";
    north.time = 7000;
    north.listening = "eth0 ";
    north.lost = "eth1 eth2 ";
    north.frames = 40;
    north.drops = 2;
    north.spoolBacklog = 5;
    inv::HeartbeatRow west = north;
    west.sensor = "west";
    west.lost.clear();
    west.spoolBacklog = -1;
    change.heartbeats = {north, west};
    ASSERT_TRUE(writer->Commit(change, error)) << error;
  }
  std::vector<Sensor> sensors;
  ASSERT_TRUE(view_->Sensors(sensors, error)) << error;
  ASSERT_EQ(3u, sensors.size());
  EXPECT_EQ("<b>south</b>", sensors[0].name);
  EXPECT_FALSE(sensors[0].heartbeat);
  EXPECT_EQ("north", sensors[1].name);
  ASSERT_TRUE(sensors[1].heartbeat);
  EXPECT_EQ(7000, sensors[1].heartbeat->time);
  EXPECT_EQ(40u, sensors[1].heartbeat->frames);
  EXPECT_EQ(2u, sensors[1].heartbeat->drops);
  EXPECT_EQ(2u, sensors[1].heartbeat->lostAdapters);
  EXPECT_EQ(5u, sensors[1].heartbeat->spoolBacklog);
  EXPECT_EQ(5u, sensors[1].devices);
  EXPECT_EQ("west", sensors[2].name);
  ASSERT_TRUE(sensors[2].heartbeat);
  EXPECT_EQ(0u, sensors[2].heartbeat->lostAdapters);
  EXPECT_EQ(0u, sensors[2].heartbeat->spoolBacklog);  // a file's watcher has none
  EXPECT_EQ(0u, sensors[2].devices);
}

// The rows read as readers show them: the devices of a sensor whose watcher
// stopped, and those on an adapter without carrier, are unwatched; a gone
// one stays gone; a sensor that never wrote a heartbeat is taken as watching.
TEST_F(StoreFleetView, DevicesWhereNoOneListensAreShownUnwatched) {
  std::string error;
  {
    auto writer = inv::OpenInventoryStore(Path(), inv::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    inv::InventoryChange change;
    const Millis now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    inv::HeartbeatRow north;
    north.sensor = "north";
    north.time = now;
    north.running = false;
    change.heartbeats = {north};
    // One of north's devices gone; one of south's on an adapter without carrier.
    change.devices.push_back({"north", "02:5C:B1:00:00:03", "VB85LT", "10.0.0.47", "eth0", 1003,
                              2003, inv::DeviceState::kGone});
    change.devices.push_back({"<b>south</b>", "02:5C:B1:00:00:04", "VB85LT", "10.0.0.46",
                              "eth1", 1004, 2004});
    inv::HeartbeatRow south = north;
    south.sensor = "<b>south</b>";
    south.running = true;
    south.listening = "eth0 ";
    south.lost = "eth1:no-carrier ";
    change.heartbeats.push_back(south);
    ASSERT_TRUE(writer->Commit(change, error)) << error;
  }
  DeviceQuery query;
  query.limit = 20;
  Shared<DevicePage> page;
  ASSERT_TRUE(view_->Devices(query, page, error)) << error;
  std::vector<std::string> shown;
  for (const Device& d : page->devices) shown.push_back(d.mac.substr(15) + " " + StateName(d.state));
  EXPECT_EQ((std::vector<std::string>{"00 online", "01 unwatched", "02 online", "03 gone",
                                      "04 unwatched", "05 unwatched", "06 online", "07 unwatched",
                                      "08 online", "09 unwatched"}),
            shown);
  DeviceHistory history;
  ASSERT_TRUE(view_->DeviceByMac("02:5C:B1:00:00:01", history, error)) << error;
  ASSERT_EQ(1u, history.rows.size());
  EXPECT_EQ(inv::DeviceState::kUnwatched, history.rows[0].state);

  // Filters, counts and the problems go by the state shown, and pages of
  // two add up to the whole list.
  const struct {
    DeviceState state;
    std::vector<std::string> macs;
  } filtered[] = {
      {DeviceState::kUnwatched, {"01", "04", "05", "07", "09"}},
      {DeviceState::kOnline, {"00", "02", "06", "08"}},
      {DeviceState::kGone, {"03"}},
  };
  for (const auto& f : filtered) {
    SCOPED_TRACE(StateName(f.state));
    DeviceQuery by = query;
    by.state = f.state;
    std::vector<std::string> macs;
    for (const std::string& key : AllPages(by, 2)) macs.push_back(key.substr(15, 2));
    EXPECT_EQ(f.macs, macs);
    ASSERT_TRUE(view_->Devices(by, page, error)) << error;
    EXPECT_EQ(f.macs.size(), page->matching);
  }
  Shared<FleetCounts> counts;
  ASSERT_TRUE(view_->Counts(counts, error)) << error;
  EXPECT_EQ((std::map<DeviceState, std::uint64_t>{{DeviceState::kOnline, 4},
                                                 {DeviceState::kGone, 1},
                                                 {DeviceState::kUnwatched, 5}}),
            counts->byState);
  EXPECT_EQ(3u, (counts->bySensorStateAndModel.at({"north", "unwatched", "VB85LT"})));
  EXPECT_EQ(1u, (counts->bySensorStateAndModel.at({"<b>south</b>", "unwatched", "VB85LT"})));
  EXPECT_EQ(10u, counts->devices);
  Shared<std::vector<Device>> problems;
  ASSERT_TRUE(view_->Problems(problems, error)) << error;
  std::vector<std::string> wrong;
  for (const Device& d : *problems) wrong.push_back(d.mac.substr(15) + " " + StateName(d.state));
  std::sort(wrong.begin(), wrong.end());
  EXPECT_EQ((std::vector<std::string>{"01 unwatched", "03 gone", "04 unwatched", "05 unwatched",
                                      "07 unwatched", "09 unwatched"}),
            wrong);
}

}  // namespace
}  // namespace quillan::serve
