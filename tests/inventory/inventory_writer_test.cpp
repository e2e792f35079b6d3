// The watcher's writer over a real SQLite inventory: rows read back from
// their packed form as they were, a change is never split between commits,
// batches keep to their bound, and a store that falls behind makes the
// capture wait instead of memory grow.
#include "inventory_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "../support/scratch_dir.h"
#include "../support/wait_until.h"
#include "inventory_store.h"
#include "packed_rows.h"

namespace quillan::inventory {
namespace {

using namespace std::chrono_literals;

TEST(PackedRows, EveryColumnReadsBackAsItWas) {
  const DeviceRow devices[] = {
      {"north", "02:5C:B1:00:00:01", "RG73", "10.0.0.1", "eth0", 1, 2},
      {"", "", "", "", "", 0, 0, DeviceState::kFlapping, 0, 0},
      {"Ünïcode sensor with a long name\tand a tab", "02:5C:B1:FF:FF:FF", "VB85LT",
       "255.255.255.255", "enp0s31f6.4094", -1, INT64_MAX, DeviceState::kConflict, 12345, 4094},
      {"s", "m", "x", "", "a", INT64_MIN, -7, DeviceState::kGone, -3, 1},
  };
  std::string packed;
  for (const DeviceRow& d : devices) PackRow(DeviceTable(), d, packed);
  std::string_view in = packed;
  for (const DeviceRow& d : devices) {
    DeviceRow back;
    ASSERT_TRUE(UnpackRow(DeviceTable(), in, back));
    EXPECT_EQ(std::tie(d.sensor, d.mac, d.model, d.ip, d.adapter, d.firstSeen, d.lastSeen, d.state,
                       d.changes, d.vlan),
              std::tie(back.sensor, back.mac, back.model, back.ip, back.adapter, back.firstSeen,
                       back.lastSeen, back.state, back.changes, back.vlan));
  }
  EXPECT_TRUE(in.empty());

  EventRow e{7, "north", EventKind::kIpConflictEnded, 1797500400123, "02:5C:B1:00:00:01", "RG73",
             "10.0.0.1", "10.0.0.9", "eth0", "eth1"};
  e.otherMac = "02:5C:B1:00:00:02";
  e.silentSince = 1797500400000;
  e.vlan = 40;
  packed.clear();
  PackRow(EventTable(), e, packed);
  in = packed;
  EventRow back;
  ASSERT_TRUE(UnpackRow(EventTable(), in, back));
  EXPECT_EQ(std::tie(e.sequence, e.sensor, e.kind, e.time, e.mac, e.model, e.ip, e.oldIp,
                     e.adapter, e.oldAdapter, e.otherMac, e.silentSince, e.vlan),
            std::tie(back.sequence, back.sensor, back.kind, back.time, back.mac, back.model,
                     back.ip, back.oldIp, back.adapter, back.oldAdapter, back.otherMac,
                     back.silentSince, back.vlan));
  // Cut anywhere, it is no row.
  for (std::size_t cut = 0; cut < packed.size(); ++cut) {
    std::string_view part(packed.data(), cut);
    EXPECT_FALSE(UnpackRow(EventTable(), part, back)) << cut;
  }
  LastSeenTouch touch{"north", "02:5C:B1:00:00:01", 1797500400999}, touched;
  packed.clear();
  PackTouch(touch, packed);
  in = packed;
  ASSERT_TRUE(UnpackTouch(in, touched));
  EXPECT_EQ(std::tie(touch.sensor, touch.mac, touch.lastSeen),
            std::tie(touched.sensor, touched.mac, touched.lastSeen));
}

// The real store behind a gate the test opens, counting what each commit
// held.
class GatedStore final : public StoreWriter {
 public:
  explicit GatedStore(StoreWriter& store) : store_(store) {}
  bool LoadSensor(const std::string& sensor, SensorState& out, std::string& error) override {
    return store_.LoadSensor(sensor, out, error);
  }
  bool Commit(const InventoryChange& change, std::string& error) override {
    std::unique_lock<std::mutex> hold(lock_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
    batches_.push_back(change);
    hold.unlock();
    if (failing_) {
      error = "the disk is full";
      return false;
    }
    return store_.Commit(change, error);
  }
  void Open() {
    const std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  int Entered() {
    const std::lock_guard<std::mutex> hold(lock_);
    return entered_;
  }
  std::vector<InventoryChange> Batches() {
    const std::lock_guard<std::mutex> hold(lock_);
    return batches_;
  }
  std::atomic<bool> failing_{false};

 private:
  StoreWriter& store_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int entered_ = 0;
  std::vector<InventoryChange> batches_;
};

// A new device: its row and its event, one change. Every one (i < 1000)
// packs to the same size.
InventoryChange NewDevice(int i) {
  char mac[32], ip[32];
  std::snprintf(mac, sizeof mac, "02:5C:B1:00:%02X:%02X", i >> 8 & 0xFF, i & 0xFF);
  std::snprintf(ip, sizeof ip, "10.0.%d.%d", 100 + i / 100, 100 + i % 100);
  InventoryChange c;
  c.devices.push_back({"north", mac, "RG73", ip, "eth0", 1000 + i, 1000 + i});
  c.events.push_back({1000 + i, "north", EventKind::kNew, 1000 + i, mac, "RG73", ip, "", "eth0", ""});
  return c;
}

class InventoryWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    store_ = OpenInventoryStore(dir_ / "inventory.db", StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, store_) << error;
  }
  quillan::test::ScratchDir dir_{"inventory-writer"};
  std::unique_ptr<InventoryStore> store_;
};

TEST_F(InventoryWriterTest, AStoreThatFallsBehindMakesTheHanderWaitAndLosesNothing) {
  GatedStore gated(*store_);
  const InventoryWriter::Bounds bounds{10, 2000};
  std::vector<std::int64_t> passedOn;
  std::mutex passedLock;
  InventoryWriter writer(gated, [&](const std::vector<EventRow>& events) {
    const std::lock_guard<std::mutex> hold(passedLock);
    for (const EventRow& e : events) passedOn.push_back(e.sequence);
  }, bounds);
  // The first batch goes into a commit that waits at the gate.
  InventoryChange first = NewDevice(0);
  writer.Hand(first);
  ASSERT_TRUE(quillan::test::WaitUntil([&] { return gated.Entered() == 1; }, 30s));

  constexpr int kDevices = 500;
  std::atomic<int> handed{1};
  std::thread capture([&] {
    for (int i = 1; i < kDevices; ++i) {
      InventoryChange c = NewDevice(i);
      writer.Hand(c);
      handed = i + 1;
    }
  });
  // Every change packs to the same size: the hander hands until what waits
  // passes the bound, then waits, and stays there while the store waits.
  std::string one;
  const InventoryChange sample = NewDevice(1);
  PackRow(DeviceTable(), sample.devices[0], one);
  PackRow(EventTable(), sample.events[0], one);
  // The first is in the commit; those after it wait, up to the one that
  // passed the bound.
  const int past = static_cast<int>(bounds.waitingBytes / one.size()) + 1;
  if (!quillan::test::WaitUntil([&] { return handed >= 1 + past; }, 30s)) {
    gated.Open();
    capture.join();
    FAIL() << handed << " handed, " << writer.WaitingBytes() << " bytes waiting";
  }
  EXPECT_EQ(1 + past, handed);
  EXPECT_EQ(past * one.size(), writer.WaitingBytes());
  EXPECT_EQ(1 + past, handed);

  gated.Open();
  capture.join();
  std::string error;
  ASSERT_TRUE(writer.Finish(error)) << error;

  // Each commit within its bound (a full batch takes no more changes; the
  // one that filled it came whole), each device with its own event.
  for (const InventoryChange& batch : gated.Batches()) {
    EXPECT_LE(batch.devices.size() + batch.events.size(), bounds.batchChanges + 2);
    ASSERT_EQ(batch.devices.size(), batch.events.size());
    for (std::size_t i = 0; i < batch.devices.size(); ++i)
      EXPECT_EQ(batch.devices[i].mac, batch.events[i].mac);
  }
  std::vector<std::int64_t> all(kDevices);
  for (int i = 0; i < kDevices; ++i) all[i] = 1000 + i;
  EXPECT_EQ(all, passedOn);
  std::size_t stored = 0;
  ASSERT_TRUE(store_->VisitDevices({}, [&](const DeviceRow&) { return ++stored, true; }, error));
  EXPECT_EQ(static_cast<std::size_t>(kDevices), stored);
}

// Every kind of row a change holds reaches the store through the packed
// queue: the IPv6 addresses beside the device rows and events.
TEST_F(InventoryWriterTest, EveryKindOfRowReachesTheStore) {
  InventoryWriter writer(*store_, [](const std::vector<EventRow>&) {});
  InventoryChange c = NewDevice(7);
  c.ipv6.push_back({"north", c.devices[0].mac, "fe80::5c:b1ff:fe00:7", Ipv6Scope::kLinkLocal,
                    1007, 1007});
  c.ipv6.push_back({"north", c.devices[0].mac, "2001:db8::7", Ipv6Scope::kGlobal, 1007, 1008});
  c.touches.push_back({"north", c.devices[0].mac, 1009});
  writer.Hand(c);
  std::string error;
  ASSERT_TRUE(writer.Finish(error)) << error;
  std::vector<std::string> addresses;
  ASSERT_TRUE(store_->VisitIpv6Addresses("", [&](const Ipv6AddressRow& a) {
    addresses.push_back(a.address + " " + std::to_string(a.lastSeen));
    return true;
  }, error)) << error;
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ((std::vector<std::string>{"2001:db8::7 1008", "fe80::5c:b1ff:fe00:7 1007"}), addresses);
  Millis lastSeen = 0;
  ASSERT_TRUE(store_->VisitDevices({}, [&](const DeviceRow& d) { return lastSeen = d.lastSeen, true; },
                                   error));
  EXPECT_EQ(1009, lastSeen);
}

// A failed commit lets no hander wait on it: what comes after is counted as
// not stored, at once.
TEST_F(InventoryWriterTest, AFailedCommitReleasesTheWaitingHanderAndCountsWhatIsLost) {
  GatedStore gated(*store_);
  gated.failing_ = true;
  InventoryWriter writer(gated, [](const std::vector<EventRow>&) {}, {10, 500});
  InventoryChange first = NewDevice(0);
  writer.Hand(first);
  ASSERT_TRUE(quillan::test::WaitUntil([&] { return gated.Entered() == 1; }, 30s));
  std::atomic<int> handed{1};
  std::thread capture([&] {
    for (int i = 1; i < 50; ++i) {
      InventoryChange c = NewDevice(i);
      writer.Hand(c);
      handed = i + 1;
    }
  });
  gated.Open();
  capture.join();
  EXPECT_TRUE(writer.Failed());
  std::string error;
  EXPECT_FALSE(writer.Finish(error));
  EXPECT_EQ("the disk is full", error);
  EXPECT_EQ(100u, writer.Unstored());  // 50 rows and 50 events
}

}  // namespace
}  // namespace quillan::inventory
