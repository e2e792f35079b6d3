// quillan notify's delivery figures, in one process over a SQLite inventory
// in a temporary directory and a webhook receiver on loopback (cpp-httplib):
//  1. commit to webhook: EVENTS events committed one every 100 ms, each
//     timed from its commit to its arrival (roll-up 0, the CLI's 200 ms poll)
//  2. a flood: 10,000 events in FLOOD_SECONDS (default 60) with the default
//     3 s roll-up: the messages they came in, and the process's peak memory.
//   notify_latency [EVENTS] [FLOOD_SECONDS]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inventory_store.h"
#include "notifier.h"
#include "notify_writing.h"

namespace inv = quillan::inventory;
namespace nt = quillan::notify;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The low 24 bits of n fill the last three octets: 258 gives 02:5C:B1:00:01:02. Texts repeat only
// after 16,777,216 numbers, far above the flood's 10,000.
std::string MacOf(std::int64_t n) {
  char mac[24];
  std::snprintf(mac, sizeof mac, "02:5C:B1:%02X:%02X:%02X", static_cast<int>((n >> 16) & 255),
                static_cast<int>((n >> 8) & 255), static_cast<int>(n & 255));
  return mac;
}

// Takes the VmHWM line of Linux's /proc, without its leading blanks but with its unit. The figure
// is the high-water mark since the process started, so it covers the receiver and the earlier
// latency run too. Without such a line the result is "?".
std::string PeakMemory() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6 + line.substr(6).find_first_not_of(" \t"));
  return "?";
}

// The handler runs on the server's threads while main reads the results, so arrived and messages
// are touched only under lock.
struct Receiver {
  std::mutex lock;
  std::map<std::int64_t, Clock::time_point> arrived;  // sequence -> arrival
  std::size_t messages = 0;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  Receiver() {
    server.Post("/hook", [this](const httplib::Request& req, httplib::Response& res) {
      // Read before taking the lock, so that a wait for it does not count as delivery time.
      const auto now = Clock::now();
      std::lock_guard<std::mutex> hold(lock);
      ++messages;
      // Finds each event by its key instead of parsing the JSON; the key text is 11 characters
      // long. A rolled-up body with three events adds three arrivals but one message. emplace
      // keeps the first arrival if a sequence comes again.
      for (std::size_t at = 0; (at = req.body.find("\"sequence\":", at)) != std::string::npos;) {
        at += 11;
        arrived.emplace(std::atoll(req.body.c_str() + at), now);
      }
      res.set_content("ok", "text/plain");
    });
    // Bound here and not in the thread, so that the port is known when the constructor returns.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~Receiver() {
    server.stop();
    thread.join();
  }
};

// The destructor joins the poller before the members go, since the thread uses notifier. Members
// are then destroyed in reverse order, the notifier before the store.
struct Run {
  std::unique_ptr<inv::InventoryStore> store;
  std::unique_ptr<nt::Notifier> notifier;
  std::atomic<bool> stop{false};
  std::thread poller;
  std::int64_t sequence = 0;

  // On false the poller was not started, which the destructor allows for with joinable().
  bool Start(const std::string& db, int port, std::int64_t rollupMs, std::string& error) {
    store = inv::OpenInventoryStore(db, inv::StoreAccess::kWriter, error);
    if (store == nullptr) return false;
    nt::NotifierOptions o;
    o.db = db;
    nt::ChannelConfig hook;
    hook.name = "hook";
    hook.type = "webhook";
    hook.url = "http://127.0.0.1:" + std::to_string(port) + "/hook";
    o.config.channels["hook"] = hook;
    nt::RuleConfig everything;
    everything.channels = {"hook"};
    o.config.rules.push_back(everything);
    o.config.pace.rollupMs = rollupMs;
    o.writing = quillan::cli::FrontEndWriting();
    o.say = [](const std::string& m) { std::fprintf(stderr, "notify: %s\n", m.c_str()); };
    notifier = nt::Notifier::Start(std::move(o), error);
    if (notifier == nullptr) return false;
    poller = std::thread([this] {
      while (!stop) {
        notifier->Poll();
        // The pause follows each poll, so an event committed just after one waits about 200 ms for
        // the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    return true;
  }
  // Puts count events into a single commit. The sequence runs on across calls, and the event times
  // are made up from it; delays are measured with Clock instead.
  bool Commit(int count, std::string& error) {
    inv::InventoryChange change;
    for (int i = 0; i < count; ++i) {
      ++sequence;
      change.events.push_back({sequence, "bench", inv::EventKind::kNew, 1'700'000'000'000 + sequence,
                               MacOf(sequence), "RG73", "10.9.0.1", "", "eth0", "", "", 0});
    }
    return store->Commit(change, error);
  }
  ~Run() {
    stop = true;
    if (poller.joinable()) poller.join();
  }
};

// Counts distinct sequences, not messages. The lock is released before each sleep so that the
// handler can add arrivals.
bool WaitFor(Receiver& r, std::size_t events, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    {
      std::lock_guard<std::mutex> hold(r.lock);
      if (r.arrived.size() >= events) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

// Runs the two measurements in separate scopes, each with its own database, receiver and notifier.
// The status becomes 1 if either run misses events, though its figures are still printed.
int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 200;
  const int floodSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quillan-notify-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string error;
  int status = 0;
  {
    Receiver receiver;
    // Declared after the receiver and so destroyed first: the webhook still answers while the
    // notifier shuts down.
    Run run;
    if (!run.Start((dir / "latency.db").string(), receiver.port, 0, error)) {
      std::fprintf(stderr, "notify_latency: %s\n", error.c_str());
      return 1;
    }
    std::map<std::int64_t, Clock::time_point> committed;
    for (int n = 0; n < events; ++n) {
      if (!run.Commit(1, error)) {
        std::fprintf(stderr, "notify_latency: %s\n", error.c_str());
        return 1;
      }
      // Timed after Commit returns, so the cost of the commit itself is left out of the delay.
      committed.emplace(run.sequence, Clock::now());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The result is not needed: events that did not arrive within 30 s are missing from delays and
    // set the status below.
    WaitFor(receiver, committed.size(), std::chrono::seconds(30));
    std::vector<double> delays;
    {
      std::lock_guard<std::mutex> hold(receiver.lock);
      for (const auto& [sequence, at] : committed)
        if (const auto got = receiver.arrived.find(sequence); got != receiver.arrived.end())
          delays.push_back(Ms(got->second - at));
    }
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) return 1;
    // Picks from the sorted delays by rank: of 200, a share of 0.5 takes index 100 and 0.99 index
    // 198. The min keeps a share of 1 inside the vector.
    const auto at = [&](double share) {
      return delays[std::min(delays.size() - 1,
                             static_cast<std::size_t>(share * static_cast<double>(delays.size())))];
    };
    std::printf("commit to webhook (roll-up 0, poll 200 ms): %zu of %d events; median %.0f ms, "
                "p99 %.0f ms, max %.0f ms\n",
                delays.size(), events, at(0.5), at(0.99), delays.back());
    status |= delays.size() == static_cast<std::size_t>(events) ? 0 : 1;
  }
  {
    Receiver receiver;
    Run run;
    if (!run.Start((dir / "flood.db").string(), receiver.port, 3'000, error)) {
      std::fprintf(stderr, "notify_latency: %s\n", error.c_str());
      return 1;
    }
    constexpr int kFlood = 10'000;
    const int steps = floodSeconds * 10;
    const auto start = Clock::now();
    for (int step = 0; step < steps; ++step) {
      // The difference of two rounded-down running totals, so the steps add up to exactly 10,000.
      // With 600 steps the first counts are 16, 17 and 17.
      const int count = kFlood * (step + 1) / steps - kFlood * step / steps;
      if (!run.Commit(count, error)) {
        std::fprintf(stderr, "notify_latency: %s\n", error.c_str());
        return 1;
      }
      // Sleeps until a time reckoned from the start, so that the time spent in commits does not
      // add up and stretch the flood.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * (step + 1)));
    }
    const bool all = WaitFor(receiver, kFlood, std::chrono::seconds(60));
    // Declared last in the scope, so the lock is released before run and receiver shut down and a
    // waiting handler can finish.
    std::lock_guard<std::mutex> hold(receiver.lock);
    std::printf("flood: %zu of %d events in %d s came in %zu messages (3 s roll-up); "
                "peak memory of the process %s\n",
                receiver.arrived.size(), kFlood, floodSeconds, receiver.messages,
                PeakMemory().c_str());
    status |= all ? 0 : 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
