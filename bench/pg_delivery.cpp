// Delivery to a shared PostgreSQL through the watcher's spool, on a
// throw-away local server (the tests' fixture):
//   pg_delivery [EVENTS]       events/s delivered while the server is up, and
//                              the time to drain a backlog of EVENTS (default
//                              100000) gathered while it was away
//                              (QUILLAN_BENCH_NO_TALLIES=1: without the count
//                              tables' triggers, to show what they cost)
//   pg_delivery serve          starts a server, prints "URI PASSFILE", then
//                              takes "stop" and "start" lines; ends at EOF
//   pg_delivery fill SPOOL SENSOR EVENTS
//                              leaves EVENTS undelivered events in a spool,
//                              as an outage would
//   pg_delivery readers DEVICES QUILLAN
//                              the peak memory of `QUILLAN inventory` over a
//                              database of DEVICES devices
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "child_process.h"
#include "postgres_server.h"
#include "postgres_store.h"
#include "spool.h"
#include "spooled_store.h"

namespace {

using namespace quillan::inventory;
using Clock = std::chrono::steady_clock;

// What a watcher's writer commits for events first..first+count: a new
// device each, with its row.
InventoryChange NewDevices(const std::string& sensor, std::int64_t first, std::int64_t count) {
  InventoryChange change;
  for (std::int64_t n = first; n < first + count; ++n) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:5C:B1:%02X:%02X:%02X", static_cast<int>(n >> 16 & 255),
                  static_cast<int>(n >> 8 & 255), static_cast<int>(n & 255));
    const std::string ip = "10." + std::to_string(n >> 16 & 255) + "." +
                           std::to_string(n >> 8 & 255) + "." + std::to_string(n & 255);
    const Millis t = 1765800000000 + n;
    change.events.push_back(EventRow{n, sensor, EventKind::kNew, t, mac, "RG-73", ip, "", "eth0", "", "", 0});
    change.devices.push_back(DeviceRow{sensor, mac, "RG-73", ip, "eth0", t, t});
  }
  return change;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long Stored(quillan::test::PostgresServer& server) {
  return std::stol(server.Query("SELECT count(*) FROM quillan_events"));
}

bool WaitStored(quillan::test::PostgresServer& server, long expected, double limitSeconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
  while (Stored(server) < expected) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int Measure(long events) {
  quillan::test::PostgresServer server;
  setenv("PGPASSFILE", server.PassFile().c_str(), 1);
  char dir[] = "/tmp/quillan-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  SpoolSettings settings;
  settings.path = std::string(dir) + "/spool.db";
  settings.say = [](const std::string& line) { std::fprintf(stderr, "  (%s)\n", line.c_str()); };
  std::string error;
  auto store = OpenSpooledStore(server.Uri(), settings, error);
  SensorState state;
  if (store == nullptr || !store->LoadSensor("bench", state, error)) {
    std::fprintf(stderr, "pg_delivery: %s\n", error.c_str());
    return 1;
  }
  // What the count tables' triggers cost: the same run without them.
  if (std::getenv("QUILLAN_BENCH_NO_TALLIES") != nullptr) {
    server.Query("ALTER TABLE quillan_devices DISABLE TRIGGER USER");
    server.Query("ALTER TABLE quillan_events DISABLE TRIGGER USER");
    std::printf("(count tables' triggers disabled)\n");
  }
  // Up: the writer commits 100 events at a time, the forwarder sends on.
  const auto start = Clock::now();
  for (long n = 0; n < events; n += 100) store->Commit(NewDevices("bench", n + 1, 100), error);
  const double committed = Seconds(Clock::now() - start);
  if (!WaitStored(server, events, 300)) return 1;
  const double delivered = Seconds(Clock::now() - start);
  std::printf("server up:   %ld events committed to the spool in %.2f s (%.0f events/s), "
              "in PostgreSQL after %.2f s: %.0f events/s delivered\n",
              events, committed, static_cast<double>(events) / committed, delivered,
              static_cast<double>(events) / delivered);

  // Away: the same again into the spool alone, then the server comes back.
  server.Stop();
  for (long n = events; n < 2 * events; n += 100)
    store->Commit(NewDevices("bench", n + 1, 100), error);
  const auto back = Clock::now();
  server.Start();
  if (!WaitStored(server, 2 * events, 300)) return 1;
  const double drained = Seconds(Clock::now() - back);
  std::printf("backlog:     %ld events gathered while away, drained %.2f s after the server "
              "started (%.0f events/s)\n", events, drained, static_cast<double>(events) / drained);
  store.reset();
  std::system(("rm -rf " + std::string(dir)).c_str());
  return 0;
}

int Serve() {
  quillan::test::PostgresServer server;
  std::printf("%s %s\n", server.Uri().c_str(), server.PassFile().c_str());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "stop") server.Stop();
    if (line == "start") server.Start();
    std::printf("%s done\n", line.c_str());
    std::fflush(stdout);
  }
  return 0;
}

int Fill(const std::string& path, const std::string& sensor, long events) {
  std::string error;
  auto spool = Spool::Open(path, kDefaultSpoolLimit, error);
  for (long n = 0; spool != nullptr && n < events; n += 100)
    if (!spool->writer->Append(NewDevices(sensor, n + 1, 100), error)) spool.reset();
  if (spool == nullptr) {
    std::fprintf(stderr, "pg_delivery: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int Readers(long devices, const std::string& quillan) {
  quillan::test::PostgresServer server;
  setenv("PGPASSFILE", server.PassFile().c_str(), 1);
  std::string error;
  if (OpenPostgresStore(server.Uri(), StoreAccess::kWriter, error) == nullptr) {
    std::fprintf(stderr, "pg_delivery: %s\n", error.c_str());
    return 1;
  }
  server.Query("INSERT INTO quillan_devices (sensor, mac, model, ip, adapter, first_seen, "
               "last_seen) SELECT 's1', '02:5C:B1:' || to_char(n, 'FM000000'), 'RG-73', "
               "'10.0.0.1', 'eth0', now(), now() FROM generate_series(1, " +
               std::to_string(devices) + ") AS n");
  const auto start = Clock::now();
  const quillan::test::ProcessResult r = quillan::test::RunProcess(
      {"/usr/bin/time", "-f", "%M", quillan, "inventory", "--db", server.Uri()});
  if (!r.exited || r.exitCode != 0) {
    std::fprintf(stderr, "pg_delivery: inventory failed: %s\n", r.err.c_str());
    return 1;
  }
  std::size_t lines = 0;
  for (const char c : r.out) lines += c == '\n';
  std::printf("inventory over %ld devices: %zu lines in %.1f s, peak memory %ld KiB\n", devices,
              lines, Seconds(Clock::now() - start), std::atol(r.err.c_str()));
  return 0;
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve") return Serve();
  if (mode == "fill" && argc == 5) return Fill(argv[2], argv[3], std::atol(argv[4]));
  if (mode == "readers" && argc == 4) return Readers(std::atol(argv[2]), argv[3]);
  return Measure(argc > 1 ? std::atol(argv[1]) : 100000);
}
