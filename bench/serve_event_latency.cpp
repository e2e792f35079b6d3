// From an event's commit to its arrival in the live stream an open events
// page reads: commits EVENTS events (a sensor of their own, one every 100
// ms) to the inventory at LOCATION through the store's writer, while one
// client reads URL's /events/stream, and prints the delays.
// QUILLAN_AUTHORIZATION, when set, is sent as the Authorization header.
//   serve_event_latency LOCATION URL [EVENTS]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inventory_store.h"

namespace inv = quillan::inventory;
using Clock = std::chrono::steady_clock;

namespace {

std::string MacOf(int n) {
  char mac[24];
  std::snprintf(mac, sizeof mac, "02:5C:B1:EE:%02X:%02X", (n >> 8) & 255, n & 255);
  return mac;
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: serve_event_latency LOCATION URL [EVENTS]\n");
    return 2;
  }
  const int events = argc > 3 ? std::atoi(argv[3]) : 50;
  std::string error;
  auto store = inv::OpenInventoryStore(argv[1], inv::StoreAccess::kWriter, error);
  if (store == nullptr) {
    std::fprintf(stderr, "serve_event_latency: %s\n", error.c_str());
    return 1;
  }

  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  std::map<std::string, Clock::time_point> committed, arrived;
  std::string base = argv[2];  // as quillan serve prints it, with its slash
  while (!base.empty() && base.back() == '/') base.pop_back();
  httplib::Client client(base);
  // QUILLAN_AUTHORIZATION: the header's value, for a server with users.
  httplib::Headers headers;
  if (const char* authorization = std::getenv("QUILLAN_AUTHORIZATION"))
    headers.emplace("Authorization", authorization);
  client.set_read_timeout(std::chrono::seconds(30));
  std::thread reader([&] {
    std::string pending;
    client.Get(
        "/events/stream", headers,
        [&](const httplib::Response&) {
          std::lock_guard<std::mutex> hold(lock);
          open = true;
          changed.notify_all();
          return true;
        },
        [&](const char* data, std::size_t length) {
          const auto now = Clock::now();
          pending.append(data, length);
          std::lock_guard<std::mutex> hold(lock);
          for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const std::size_t at = line.find("\"mac\":\"");
            if (line.rfind("data: ", 0) == 0 && at != std::string::npos)
              arrived.emplace(line.substr(at + 7, 17), now);
          }
          changed.notify_all();
          return arrived.size() < static_cast<std::size_t>(events);
        });
    std::lock_guard<std::mutex> hold(lock);
    open = true;  // also when the stream could not be opened: main stops waiting
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return open; });
  }
  // The stream starts from the newest event when it opens: give the server
  // a moment to have read it before the first commit.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // Numbered on from what the sensor holds, so that the script can run again.
  inv::SensorState state;
  if (!store->LoadSensor("latency", state, error)) {
    std::fprintf(stderr, "serve_event_latency: %s\n", error.c_str());
    client.stop();
    reader.join();
    return 1;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const inv::Millis start = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  for (int n = 1; n <= events; ++n) {
    const std::string mac = MacOf(static_cast<int>(state.lastSequence) + n);
    inv::InventoryChange change;
    change.devices.push_back({"latency", mac, "RG73", "10.200.0.1", "eth0", start + n, start + n});
    change.events.push_back({state.lastSequence + n, "latency", inv::EventKind::kNew, start + n, mac, "RG73",
                             "10.200.0.1", "", "eth0", "", "", 0});
    if (!store->Commit(change, error)) {
      std::fprintf(stderr, "serve_event_latency: %s\n", error.c_str());
      client.stop();
      reader.join();
      return 1;
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      committed.emplace(mac, Clock::now());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, std::chrono::seconds(10),
                     [&] { return arrived.size() >= static_cast<std::size_t>(events); });
  }
  client.stop();
  reader.join();

  std::vector<double> delays;
  for (const auto& [mac, at] : committed)
    if (const auto got = arrived.find(mac); got != arrived.end())
      delays.push_back(std::max(0.0, Millis(got->second - at)));
  std::sort(delays.begin(), delays.end());
  if (delays.empty()) {
    std::printf("commit to stream: none of %d events arrived\n", events);
    return 1;
  }
  const auto at = [&](double share) {
    return delays[std::min(delays.size() - 1, static_cast<std::size_t>(share * static_cast<double>(delays.size())))];
  };
  std::printf("commit to stream: %zu of %d events arrived; median %.0f ms, p90 %.0f ms, max %.0f ms\n",
              delays.size(), events, at(0.5), at(0.9), delays.back());
  return delays.size() == static_cast<std::size_t>(events) ? 0 : 1;
}
