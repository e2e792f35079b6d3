// A live stream's client that takes nothing is dropped once what waits for
// it passes the bound, while one that reads gets every event: over the
// real server on the loopback, its events written by the store's writer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "in_process_server.h"
#include "inventory_store.h"
#include "scratch_dir.h"
#include "store_fleet_view.h"
#include "wait_until.h"

namespace quillan::serve {
namespace {

using namespace std::chrono_literals;
namespace inv = quillan::inventory;

// A client of the stream on a raw socket, with a receive buffer as small
// as the system allows, so that what it does not read waits at the server.
class StreamClient {
 public:
  explicit StreamClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    const int small = 4096;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const timeval wait{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    const std::string ask = "GET /events/stream?newer= HTTP/1.1\r\nHost: localhost\r\n\r\n";
    connected_ = connected_ && send(fd_, ask.data(), ask.size(), 0) == static_cast<ssize_t>(ask.size());
  }
  ~StreamClient() { close(fd_); }
  bool Connected() const { return connected_; }

  // Reads until `enough` says so, or the server ends the connection (true),
  // or nothing comes for 30 s (false).
  bool ReadUntil(const std::function<bool(const std::string&)>& enough) {
    char buffer[65536];
    while (!enough(text_)) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return ended_ = true;
      if (n < 0) return false;
      text_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  bool Ended() const { return ended_; }
  std::size_t Events() const {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text_.find("\nevent: event\n", at)) != std::string::npos; ++at)
      ++count;
    return count;
  }
  bool Has(const std::string& mac) const { return text_.find(mac) != std::string::npos; }

 private:
  int fd_;
  bool connected_ = false;
  bool ended_ = false;
  std::string text_;
};

class SlowStream : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string db = dir_ / "inventory.db";
    std::string error;
    writer_ = inv::OpenInventoryStore(db, inv::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer_) << error;
    view_ = OpenStoreFleetView(db, error);
    ASSERT_NE(nullptr, view_) << error;
    WebLimits limits;
    limits.streamBufferBytes = 64 * 1024;
    ASSERT_TRUE(server_.Start(*view_, error, limits)) << error;
  }

  static std::string MacOf(int n) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:5C:B1:01:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
    return mac;
  }
  // Events `from` to `to` of one sensor, in one commit.
  void Commit(int from, int to) {
    inv::InventoryChange change;
    for (int i = from; i <= to; ++i) {
      change.devices.push_back({"north", MacOf(i), "RG73", "10.0.0.1", "eth0", 1000 + i, 1000 + i});
      change.events.push_back({i, "north", inv::EventKind::kNew, 1000 + i, MacOf(i), "RG73",
                               "10.0.0.1", "", "eth0", ""});
    }
    std::string error;
    ASSERT_TRUE(writer_->Commit(change, error)) << error;
  }

  test::ScratchDir dir_{"slow-stream"};  // first made, last removed
  std::unique_ptr<inv::InventoryStore> writer_;
  std::unique_ptr<FleetView> view_;
  test::InProcessServer server_;  // stopped before the view goes
};

TEST_F(SlowStream, AClientThatTakesNothingIsDroppedPastTheBoundAndAReaderGetsAll) {
  constexpr int kFirst = 3000;  // some megabyte of messages: past what the sockets hold
  StreamClient slow(server_.Port()), reader(server_.Port());
  ASSERT_TRUE(slow.Connected());
  ASSERT_TRUE(reader.Connected());
  // Both streams open (their heads read) before the events come.
  ASSERT_TRUE(slow.ReadUntil([](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; }));
  ASSERT_TRUE(reader.ReadUntil([](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; }));
  Commit(1, kFirst);
  // The reader has them all: the slow client was handed them too, and what
  // the sockets could not hold waits at the server.
  ASSERT_TRUE(reader.ReadUntil([&](const std::string&) { return reader.Has(MacOf(kFirst)); }));
  ASSERT_FALSE(reader.Ended());
  Commit(kFirst + 1, kFirst + 1);
  ASSERT_TRUE(reader.ReadUntil([&](const std::string&) { return reader.Has(MacOf(kFirst + 1)); }));
  EXPECT_EQ(static_cast<std::size_t>(kFirst + 1), reader.Events());
  // The slow one, reading at last, finds its stream ended short (kept, it
  // would read every event and then wait on).
  ASSERT_TRUE(slow.ReadUntil([&](const std::string&) { return slow.Has(MacOf(kFirst + 1)); }));
  EXPECT_TRUE(slow.Ended());
  EXPECT_LT(slow.Events(), static_cast<std::size_t>(kFirst + 1));
}

}  // namespace
}  // namespace quillan::serve
