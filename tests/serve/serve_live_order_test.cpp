// The live stream of the real `quillan serve` over a real PostgreSQL
// inventory that two sensors write to: an event that reaches the database
// after one stamped later (another sensor's, a spool's backlog, a clock set
// back) is streamed too, every event once, and a page that reconnects with
// Last-Event-ID is sent what it missed.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "postgres_server.h"
#include "postgres_store.h"
#include "reader_cases.h"
#include "wait_until.h"

namespace quillan::test {
namespace {

using namespace std::chrono_literals;
namespace inv = quillan::inventory;

// One message of the stream: its id and the event's "sensor#sequence".
struct Message {
  std::string id;
  std::string event;
  bool operator==(const Message&) const = default;
};

// Reads a live stream on a thread of its own until it holds `count`
// messages (or the server ends it).
class StreamReader {
 public:
  StreamReader(int port, const std::string& path, const std::string& lastEventId,
               std::size_t count)
      : done_(std::async(std::launch::async,
                         [=, this] { Read(port, path, lastEventId, count); })) {}
  ~StreamReader() { done_.wait(); }

  // The messages once `count` have come, within a generous limit.
  std::vector<Message> Wait() {
    EXPECT_EQ(std::future_status::ready, done_.wait_for(60s));
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
  }

 private:
  void Read(int port, const std::string& path, const std::string& lastEventId,
            std::size_t count) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    httplib::Headers headers;
    if (!lastEventId.empty()) headers.emplace("Last-Event-ID", lastEventId);
    std::string text;
    client.Get(
        path.c_str(), headers,
        [](const httplib::Response& r) { return r.status == 200; },
        [&](const char* data, std::size_t length) {
          text.append(data, length);
          for (std::size_t end; (end = text.find("\n\n")) != std::string::npos;) {
            const std::string block = text.substr(0, end);
            text.erase(0, end + 2);
            std::smatch id, event;
            if (!std::regex_search(block, id, std::regex("(^|\n)id: ([^\n]*)")) ||
                !std::regex_search(block, event,
                                   std::regex("\"sensor\":\"([^\"]*)\",\"sequence\":([0-9]+)")))
              continue;  // a comment that keeps the connection
            std::lock_guard<std::mutex> hold(lock_);
            messages_.push_back({id[2], event.str(1) + "#" + event.str(2)});
            if (messages_.size() >= count) return false;
          }
          return true;
        });
  }

  std::mutex lock_;
  std::vector<Message> messages_;
  std::future<void> done_;
};

inv::EventRow NewEvent(const char* sensor, std::int64_t sequence, inv::Millis time) {
  const std::string n = std::to_string(sequence);
  return {sequence, sensor, inv::EventKind::kNew, time, "02:5C:B1:00:00:0" + n, "RG73",
          "10.0.0." + n, "", "eth0", ""};
}

TEST(ServeLiveOrder, AnEventThatArrivesLateIsStreamedOnceAndAReconnectGetsWhatItMissed) {
  PostgresServer db;
  setenv("PGPASSFILE", db.PassFile().c_str(), 1);
  std::string error;
  // Two sensors' writers, each on a connection of its own, as two watchers.
  auto north = inv::OpenPostgresStore(db.Uri(), inv::StoreAccess::kWriter, error);
  ASSERT_NE(north, nullptr) << error;
  auto south = inv::OpenPostgresStore(db.Uri(), inv::StoreAccess::kWriter, error);
  ASSERT_NE(south, nullptr) << error;
  inv::InventoryChange first;
  first.events = {NewEvent("north", 1, 10'000)};
  ASSERT_TRUE(north->Commit(first, error)) << error;

  ChildProcess serve({QUILLAN_BINARY, "serve", "--db", db.Uri(), "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(serve.WaitFor(ChildProcess::Stream::kErr, "serving", 20s)) << serve.Err();
  std::smatch found;
  const std::string said = serve.Err();
  ASSERT_TRUE(std::regex_search(said, found, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/")));
  const int port = std::stoi(found[1]);

  // Where the inventory stands now, as the events page hands it to its stream.
  httplib::Client client("127.0.0.1", port);
  const auto api = client.Get("/api/v1/events");
  ASSERT_TRUE(api && api->status == 200);
  std::smatch newest;
  ASSERT_TRUE(std::regex_search(api->body, newest, std::regex("\"newest\":\"([0-9a-f.]+)\"")))
      << api->body;
  const std::string stream = "/events/stream?newer=" + newest.str(1);

  StreamReader live(port, stream, "", 4);
  // Committed in this order; the second stamped before the first: south's
  // clock is behind, or its spool delivers a backlog.
  const struct {
    inv::StoreWriter* writer;
    inv::EventRow event;
  } commits[] = {
      {north.get(), NewEvent("north", 2, 50'000)},
      {south.get(), NewEvent("south", 1, 20'000)},
      {south.get(), NewEvent("south", 2, 30'000)},
      {north.get(), NewEvent("north", 3, 40'000)},
  };
  for (const auto& c : commits) {
    inv::InventoryChange change;
    change.events = {c.event};
    ASSERT_TRUE(c.writer->Commit(change, error)) << error;
  }
  const std::vector<Message> got = live.Wait();
  std::vector<std::string> events;
  for (const Message& m : got) events.push_back(m.event);
  EXPECT_EQ((std::vector<std::string>{"north#2", "south#1", "south#2", "north#3"}), events);

  // A page that lost its connection after the first message comes back with
  // that message's id, on the address it first opened: it gets the rest.
  ASSERT_EQ(4u, got.size());
  StreamReader again(port, stream, got[0].id, 3);
  EXPECT_EQ((std::vector<Message>{got[1], got[2], got[3]}), again.Wait());
  // One not ours is the client's fault.
  const auto refused = client.Get(stream.c_str(), {{"Last-Event-ID", "zz"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(400, refused->status);

  serve.Signal(SIGTERM);
  const ProcessResult ended = serve.Wait(30s);
  EXPECT_TRUE(ended.exited && ended.exitCode == 0) << ended.err;
}

}  // namespace
}  // namespace quillan::test
