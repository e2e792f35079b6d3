// Every kind of view the devices and events pages ask, each asked once of a
// view with nothing shared yet (uncached), with its time: searches by MAC,
// IP and model, the state filters, the other filters, every sort column
// both ways, and a second page through its cursor. Prints each view's time,
// the slowest views and how many took 100 ms or more. A benchmark: it
// judges nothing.
//   serve_views LOCATION [PART]
// PART: only the views whose description holds it (one view: its whole
// description).
// LOCATION: an inventory file made by make_fleet (with a stopped sensor for
// the unwatched views) or a PostgreSQL URI.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fleet_request.h"
#include "fleet_view.h"
#include "store_fleet_view.h"

namespace serve = quillan::serve;
using quillan::inventory::DeviceState;

namespace {

struct Timed {
  std::string view;
  double ms = 0;
  std::size_t rows = 0;
};

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string Describe(const serve::DeviceQuery& q, bool secondPage) {
  std::string out = "devices?q=" + q.search;
  if (q.state) out += "&state=" + std::string(serve::StateName(*q.state));
  if (!q.model.empty()) out += "&model=" + q.model;
  if (!q.sensor.empty()) out += "&sensor=" + q.sensor;
  if (!q.network.empty()) out += "&ip=" + q.network;
  if (!q.macPrefix.empty()) out += "&mac=" + q.macPrefix;
  out += std::string("&sort=") + serve::ColumnName(q.sort) + (q.descending ? "&dir=desc" : "");
  return out + (secondPage ? " (page 2)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: serve_views LOCATION [PART]\n");
    return 2;
  }
  const std::string location = argv[1];
  const std::string part = argc == 3 ? argv[2] : "";
  std::string error;
  serve::StoreLimits oneReader;
  oneReader.readers = 1;
  auto view = serve::OpenStoreFleetView(location, error, oneReader);
  if (view == nullptr) {
    std::fprintf(stderr, "serve_views: %s\n", error.c_str());
    return 1;
  }
  std::vector<Timed> timed;
  const auto ask = [&](const serve::DeviceQuery& q) {
    // Each first page asked once of this view is asked of the store: no
    // two views here are the same.
    Timed t{Describe(q, false)};
    if (t.view.find(part) == std::string::npos) return;
    serve::Shared<serve::DevicePage> page;
    auto start = std::chrono::steady_clock::now();
    if (!view->Devices(q, page, error)) {
      std::fprintf(stderr, "serve_views: %s: %s\n", t.view.c_str(), error.c_str());
      std::exit(1);
    }
    t.ms = Since(start);
    t.rows = page->devices.size();
    timed.push_back(t);
    if (page->next.empty()) return;
    serve::DeviceQuery second = q;
    second.after = page->next;
    Timed t2{Describe(q, true)};
    start = std::chrono::steady_clock::now();
    if (!view->Devices(second, page, error)) {
      std::fprintf(stderr, "serve_views: %s: %s\n", t2.view.c_str(), error.c_str());
      std::exit(1);
    }
    t2.ms = Since(start);
    t2.rows = page->devices.size();
    timed.push_back(t2);
  };

  // Searches: a MAC fragment broad and narrow, an IP start broad and
  // narrow, a model start broad, and one that matches nothing.
  const char* const searches[] = {"", "02:5C:B1:01", "02:5C:B1:00:0A", "10.1.",
                                  "10.2.3", "RG1", "zz"};
  const std::optional<DeviceState> states[] = {std::nullopt, DeviceState::kOnline,
                                               DeviceState::kUnwatched, DeviceState::kGone,
                                               DeviceState::kConflict};
  for (const char* search : searches)
    for (const auto& state : states)
      for (int column = 0; column < 8; ++column)
        for (const bool descending : {false, true}) {
          serve::DeviceQuery q;
          q.search = search;
          q.state = state;
          q.sort = static_cast<serve::DeviceColumn>(column);
          q.descending = descending;
          ask(q);
        }
  // The other filters, each sorted by last seen (newest first) and by MAC.
  const auto filtered = [&](auto set) {
    for (const auto& [sort, descending] : {std::pair{serve::DeviceColumn::kLastSeen, true},
                                           std::pair{serve::DeviceColumn::kMac, false},
                                           std::pair{serve::DeviceColumn::kIp, false}}) {
      serve::DeviceQuery q;
      set(q);
      q.sort = sort;
      q.descending = descending;
      ask(q);
    }
  };
  filtered([](serve::DeviceQuery& q) { q.model = "RG73"; });
  filtered([](serve::DeviceQuery& q) { q.model = "RG73"; q.state = DeviceState::kOnline; });
  filtered([](serve::DeviceQuery& q) { q.sensor = "north"; });
  filtered([](serve::DeviceQuery& q) { q.sensor = "north"; q.search = "10.1."; });
  filtered([](serve::DeviceQuery& q) { q.network = "10.2.0.0/16"; });
  filtered([](serve::DeviceQuery& q) { q.network = "10.2.7.0/24"; q.state = DeviceState::kOnline; });
  filtered([](serve::DeviceQuery& q) { q.macPrefix = "02:5C:B1"; q.state = DeviceState::kOnline; });
  filtered([](serve::DeviceQuery& q) { q.macPrefix = "02:5C:B1:03"; });

  // Events: newest first, by kind, sensor and MAC, and a second page.
  const auto events = [&](const std::string& label, serve::EventQuery q) {
    if (label.find(part) == std::string::npos) return;
    for (const bool second : {false, true}) {
      Timed t{label + (second ? " (page 2)" : "")};
      serve::EventPage page;
      const auto start = std::chrono::steady_clock::now();
      if (!view->Events(q, page, error)) {
        std::fprintf(stderr, "serve_views: %s: %s\n", t.view.c_str(), error.c_str());
        std::exit(1);
      }
      t.ms = Since(start);
      t.rows = page.events.size();
      timed.push_back(t);
      if (page.next.empty()) break;
      q.after = page.next;
    }
  };
  const auto eventQuery = [](std::string kind, std::string sensor, std::string mac) {
    serve::EventQuery q;
    q.kind = std::move(kind);
    q.sensor = std::move(sensor);
    q.mac = std::move(mac);
    return q;
  };
  events("events", eventQuery("", "", ""));
  events("events?kind=new", eventQuery("new", "", ""));
  events("events?kind=back", eventQuery("back", "", ""));
  events("events?sensor=north", eventQuery("", "north", ""));
  events("events?mac=02:5C:B1:00:10:01", eventQuery("", "", "02:5C:B1:00:10:01"));
  events("events?kind=new&sensor=east", eventQuery("new", "east", ""));

  double total = 0;
  std::size_t slow = 0;
  for (const Timed& t : timed) {
    std::printf("%9.1f ms %4zu rows  %s\n", t.ms, t.rows, t.view.c_str());
    total += t.ms;
    slow += t.ms >= 100 ? 1 : 0;
  }
  if (timed.empty()) return 0;
  std::vector<Timed> sorted = timed;
  std::sort(sorted.begin(), sorted.end(), [](const Timed& a, const Timed& b) { return a.ms > b.ms; });
  std::printf("\nslowest:\n");
  for (std::size_t i = 0; i < std::min<std::size_t>(10, sorted.size()); ++i)
    std::printf("%9.1f ms  %s\n", sorted[i].ms, sorted[i].view.c_str());
  std::printf("\n%zu views, %zu of them 100 ms or more; median %.1f ms, total %.1f s\n",
              timed.size(), slow, sorted[sorted.size() / 2].ms, total / 1000);
  return 0;
}
