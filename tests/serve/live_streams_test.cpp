// The live streams over a real SQLite inventory written by the store's own
// writer: each stream gets the events that match its filters, in the order
// the store received them, each once, whatever the other streams ask; a
// stream whose client has gone is let go; where a stream starts is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>

#include "inventory_store.h"
#include "live_streams.h"
#include "scratch_dir.h"
#include "store_fleet_view.h"
#include "wait_until.h"

namespace quillan::serve {
namespace {

using namespace std::chrono_literals;
namespace inv = quillan::inventory;

// What a client would have read: each event as "sensor#sequence".
class RecordingStream final : public StreamSink {
 public:
  bool Push(std::string text) override {
    std::lock_guard<std::mutex> hold(lock_);
    static const std::regex kSensor(R"re("sensor":"([^"]*)")re");
    static const std::regex kSequence(R"re("sequence":(\d+))re");
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\n\n", at)) != std::string::npos; at = end + 2) {
      const std::string message = text.substr(at, end - at);
      std::smatch sensor, sequence;
      if (std::regex_search(message, sensor, kSensor) &&
          std::regex_search(message, sequence, kSequence))
        events_.push_back(sensor[1].str() + "#" + sequence[1].str());
      else
        comments_ += message.rfind(": ", 0) == 0;
    }
    return open_;
  }
  bool Open() const override { return open_; }
  void Leave() { open_ = false; }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  int Comments() const {
    std::lock_guard<std::mutex> hold(lock_);
    return comments_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> events_;
  int comments_ = 0;
  std::atomic<bool> open_{true};
};

class LiveStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    writer_ = inv::OpenInventoryStore(Path(), inv::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer_) << error;
    Commit({{"north", "02:5C:B1:00:00:01", inv::EventKind::kNew}});
    view_ = OpenStoreFleetView(Path(), error);
    ASSERT_NE(nullptr, view_) << error;
  }
  std::string Path() const { return (dir_.path / "inventory.db").string(); }

  struct Said {
    std::string sensor;
    std::string mac;
    inv::EventKind kind;
  };
  // One commit; each sensor's events numbered on from its last.
  void Commit(const std::vector<Said>& said) {
    inv::InventoryChange change;
    for (const Said& s : said) {
      const std::int64_t sequence = ++sequences_[s.sensor];
      change.events.push_back({sequence, s.sensor, s.kind, 1000 * sequence, s.mac, "RG73",
                               "10.0.0.1", "", "eth0", ""});
      change.devices.push_back({s.sensor, s.mac, "RG73", "10.0.0.1", "eth0", 1000, 1000 * sequence});
    }
    std::string error;
    ASSERT_TRUE(writer_->Commit(change, error)) << error;
  }

  test::ScratchDir dir_{"live-streams"};
  std::unique_ptr<inv::InventoryStore> writer_;
  std::unique_ptr<FleetView> view_;
  std::map<std::string, std::int64_t> sequences_;
};

TEST_F(LiveStreamsTest, EachStreamGetsWhatMatchesItsFiltersInTheOrderReceivedOnce) {
  LiveStreams streams(*view_, 20ms, 60s);
  struct Follower {
    EventQuery filters;
    std::vector<std::string> expected;
    std::shared_ptr<RecordingStream> stream = std::make_shared<RecordingStream>();
  };
  EventQuery all, south, oneMac, gone;
  south.sensor = "south";
  oneMac.mac = "02:5C:B1:00:00:02";
  gone.kind = "gone";
  std::vector<Follower> followers = {
      {all, {"north#2", "south#1", "south#2", "north#3", "south#3"}},
      {south, {"south#1", "south#2", "south#3"}},
      {oneMac, {"south#1", "north#3"}},
      {gone, {"south#2", "south#3"}},
  };
  // From after the first event, the newest when the pages opened.
  for (Follower& f : followers) streams.Follow(f.filters, 1, f.stream);
  EXPECT_EQ(4u, streams.Count());
  Commit({{"north", "02:5C:B1:00:00:01", inv::EventKind::kIpChanged},
          {"south", "02:5C:B1:00:00:02", inv::EventKind::kNew}});
  // South's stamps are earlier than north's: the order is the store's.
  Commit({{"south", "02:5C:B1:00:00:03", inv::EventKind::kGone}});
  Commit({{"north", "02:5C:B1:00:00:02", inv::EventKind::kNew},
          {"south", "02:5C:B1:00:00:04", inv::EventKind::kGone}});
  for (const Follower& f : followers) {
    ASSERT_TRUE(test::WaitUntil([&] { return f.stream->Events().size() >= f.expected.size(); }, 30s));
  }
  // A later round brings nothing twice.
  Commit({{"east", "02:5C:B1:00:00:09", inv::EventKind::kNew}});
  ASSERT_TRUE(test::WaitUntil([&] { return followers[0].stream->Events().size() == 6; }, 30s));
  for (const Follower& f : followers) {
    std::vector<std::string> expected = f.expected;
    if (f.filters.sensor.empty() && f.filters.mac.empty() && f.filters.kind.empty())
      expected.push_back("east#1");
    EXPECT_EQ(expected, f.stream->Events()) << f.filters.sensor << f.filters.mac << f.filters.kind;
  }
}

TEST_F(LiveStreamsTest, AStreamWhoseClientHasGoneIsLetGoAndAQuietOneIsKeptAlive) {
  LiveStreams streams(*view_, 20ms, 100ms);
  auto staying = std::make_shared<RecordingStream>();
  auto leaving = std::make_shared<RecordingStream>();
  streams.Follow({}, 1, staying);
  streams.Follow({}, 1, leaving);
  ASSERT_TRUE(test::WaitUntil([&] { return staying->Comments() > 0; }, 30s));
  leaving->Leave();
  ASSERT_TRUE(test::WaitUntil([&] { return streams.Count() == 1; }, 30s));
  Commit({{"north", "02:5C:B1:00:00:01", inv::EventKind::kGone}});
  ASSERT_TRUE(test::WaitUntil([&] { return staying->Events().size() == 1; }, 30s));
  EXPECT_TRUE(leaving->Events().empty());
}

TEST(StreamStart, FromWhatThePageAskedWithinTheBound) {
  struct Case {
    std::optional<std::int64_t> asked;
    std::int64_t newest;
    std::int64_t start;
  };
  const Case cases[] = {
      {std::nullopt, 500, 500},                      // from now
      {120, 500, 120},                               // what the page missed
      {0, 500, 0},                                   // from the first
      {1, 5 * kMostBehind, 4 * kMostBehind},         // an old number: at most so far back
      {900, 500, 500},                               // past the newest: a store restored
      {std::nullopt, 0, 0},                          // an empty store
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.start, StreamStart(c.asked, c.newest)) << c.asked.value_or(-1) << " " << c.newest;
}

}  // namespace
}  // namespace quillan::serve
