// The real `quillan serve` over a real PostgreSQL server that the test stops,
// starts and suspends under it: while the database cannot be reached every
// page and API call is a 503 that says the inventory is unavailable and the
// scrape still answers; once it is back everything answers again without a
// restart; and a stop asked while the database hangs ends serve at once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <regex>
#include <string>

#include "child_process.h"
#include "postgres_server.h"
#include "postgres_store.h"
#include "reader_cases.h"
#include "wait_until.h"

namespace quillan::test {
namespace {

using namespace std::chrono_literals;

constexpr char kUnavailable[] = "the inventory is unavailable";

struct Answer {
  int status = 0;  // 0: no answer came
  std::string body;
};

// One surface of the server, and how it says the inventory is away. The
// queries differ from any asked before, so that no shared answer stands in.
struct Surface {
  const char* path;
  const char* awayStarts;  // how the body of its 503 begins
};
const Surface kSurfaces[] = {
    {"/devices?q=away", ""},  // a page: the words in its HTML
    {"/events?sensor=away", ""},
    {"/device/02:5C:B1:00:00:01", ""},
    {"/api/v1/devices?q=away", "{\"error\":\"the inventory is unavailable"},
    {"/api/v1/events?sensor=away", "{\"error\":\"the inventory is unavailable"},
    {"/api/v1/devices/02:5C:B1:00:00:01", "{\"error\":\"the inventory is unavailable"},
    {"/devices?format=csv&q=away", "the inventory is unavailable"},
};

class Serving {
 public:
  explicit Serving(const PostgresServer& db)
      : process_({QUILLAN_BINARY, "serve", "--db", db.Uri(), "--listen", "127.0.0.1:0"}) {
    if (!process_.WaitFor(ChildProcess::Stream::kErr, "serving", 20s)) return;
    std::smatch port;
    const std::string said = process_.Err();
    if (std::regex_search(said, port, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/")))
      port_ = std::stoi(port[1]);
  }
  int Port() const { return port_; }
  ChildProcess& Process() { return process_; }

  Answer Get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    const auto result = client.Get(path.c_str());
    if (!result) return {};
    return {result->status, result->body};
  }

 private:
  ChildProcess process_;
  int port_ = 0;
};

class ServePostgresAway : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PGPASSFILE", db_.PassFile().c_str(), 1);
    std::string error;
    auto writer = inventory::OpenPostgresStore(db_.Uri(), inventory::StoreAccess::kWriter, error);
    ASSERT_NE(writer, nullptr) << error;
    ASSERT_TRUE(writer->Commit(inventory::test::SmallFleet(), error)) << error;
  }

  PostgresServer db_;
};

TEST_F(ServePostgresAway, EveryAnswerIs503WhileAwayAndEverythingIsBackWithoutARestart) {
  Serving serve(db_);
  ASSERT_NE(0, serve.Port()) << serve.Process().Err();
  for (const Surface& s : kSurfaces) EXPECT_EQ(200, serve.Get(s.path).status) << s.path;

  db_.Stop();
  for (const Surface& s : kSurfaces) {
    Answer away;
    EXPECT_TRUE(WaitUntil([&] { return (away = serve.Get(s.path)).status == 503; }, 30s))
        << s.path << " answered " << away.status << ": " << away.body;
    EXPECT_EQ(0u, away.body.find(s.awayStarts)) << s.path << ": " << away.body;
    EXPECT_NE(std::string::npos, away.body.find(kUnavailable)) << s.path << ": " << away.body;
  }
  // The scrape answers, and says so in a figure of its own.
  Answer metrics;
  EXPECT_TRUE(WaitUntil([&] {
    metrics = serve.Get("/metrics");
    return metrics.status == 200 &&
           metrics.body.find("\nquillan_store_up 0\n") != std::string::npos;
  }, 30s)) << metrics.status << ": " << metrics.body;
  // While away, an answer does not wait for the server: the next attempt
  // is for later, and meanwhile the answer is at once.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(503, serve.Get("/api/v1/devices?q=at-once").status);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);

  db_.Start();
  // The wait between attempts doubles up to 30 s: back within that.
  for (const Surface& s : kSurfaces) {
    Answer back;
    EXPECT_TRUE(WaitUntil([&] { return (back = serve.Get(s.path)).status == 200; }, 90s, 250ms))
        << s.path << " answered " << back.status << ": " << back.body;
  }
  EXPECT_TRUE(WaitUntil([&] {
    return serve.Get("/metrics").body.find("\nquillan_store_up 1\n") != std::string::npos;
  }, 30s));

  serve.Process().Signal(SIGTERM);
  const ProcessResult ended = serve.Process().Wait(30s);
  EXPECT_TRUE(ended.exited && ended.exitCode == 0) << ended.err;
  // The log says why, without the connection text's password (it has none
  // to give: libpq reads it from the password file).
  EXPECT_NE(std::string::npos,
            ended.err.find("cannot read the inventory: " + std::string(kUnavailable)))
      << ended.err;
  EXPECT_EQ(std::string::npos, ended.err.find(db_.Password())) << ended.err;
}

TEST_F(ServePostgresAway, AStopWhileTheDatabaseHangsEndsServeAtOnce) {
  Serving serve(db_);
  ASSERT_NE(0, serve.Port()) << serve.Process().Err();
  ASSERT_EQ(200, serve.Get("/api/v1/devices").status);

  db_.Suspend();
  // Requests that reach the hung server and wait there, each a query no
  // shared answer holds.
  std::vector<std::future<Answer>> waiting;
  for (const char* q : {"one", "two", "three"})
    waiting.push_back(std::async(std::launch::async, [&serve, q] {
      return serve.Get(std::string("/api/v1/devices?q=") + q);
    }));
  EXPECT_TRUE(WaitUntil([&] { return db_.HoldsUnreadRequest(); }, 30s));

  serve.Process().Signal(SIGTERM);
  const auto asked = std::chrono::steady_clock::now();
  const ProcessResult ended = serve.Process().Wait(60s);
  const auto took = serve.Process().EndTime() - asked;
  EXPECT_TRUE(ended.exited && ended.exitCode == 0) << ended.signal << ": " << ended.err;
  // Within the stop's grace, far under a hung statement's limit; the bound
  // is generous for a busy machine.
  EXPECT_LT(took, 5s);
  std::printf("serve ended %lld ms after SIGTERM while the database hung\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  for (auto& w : waiting) {
    const Answer a = w.get();
    EXPECT_NE(200, a.status) << a.body;  // the database never answered them
  }
  db_.Resume();
}

}  // namespace
}  // namespace quillan::test
