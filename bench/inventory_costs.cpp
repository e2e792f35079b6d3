// The watcher's own costs, away from capture: the rules on frames of known
// devices, and one durable commit of one change (a device row and its event)
// in a SQLite inventory and in a spool. Prints figures; on a shared machine
// take the median of a few runs.
//   inventory_costs DIRECTORY [DEVICES] [CHANGES]
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "event_rules.h"
#include "inventory_store.h"
#include "spool.h"

namespace {

using namespace quillan::inventory;
using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The process's CPU time, in microseconds: what a commit costs the machine,
// apart from the wait for the disk.
double CpuMicros() { return static_cast<double>(std::clock()) * 1e6 / CLOCKS_PER_SEC; }

std::string Mac(long n) {
  char text[18];
  std::snprintf(text, sizeof text, "02:5C:B1:%02lX:%02lX:%02lX", n >> 16 & 0xFF, n >> 8 & 0xFF,
                n & 0xFF);
  return text;
}

std::string Ip(long n, int round) {
  return "10." + std::to_string(round) + "." + std::to_string(n >> 8 & 0xFF) + "." +
         std::to_string(n & 0xFF);
}

InventoryChange OneChange(long n) {
  InventoryChange change;
  change.devices.push_back(DeviceRow{"bench", Mac(n), "VB85LT", Ip(n, 1), "eth0", n, n});
  EventRow e;
  e.sequence = n;
  e.sensor = "bench";
  e.kind = EventKind::kIpChanged;
  e.time = n;
  e.mac = Mac(n);
  e.model = "VB85LT";
  e.ip = Ip(n, 1);
  e.oldIp = Ip(n, 0);
  e.adapter = "eth0";
  change.events.push_back(e);
  return change;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: inventory_costs DIRECTORY [DEVICES] [CHANGES]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const long devices = argc > 2 ? std::atol(argv[2]) : 10000;
  const long changes = argc > 3 ? std::atol(argv[3]) : 200;
  std::filesystem::create_directories(dir);

  // Rules: every device known, each seen 20 times in one minute's frames.
  EventRules rules("bench", RuleTimes{}, SensorState{});
  InventoryChange sink;
  // The capture hands the rules numbers (MacKey's and Ipv4Value's form).
  const auto macKey = [](long n) { return 0x025CB1000000ULL | static_cast<std::uint64_t>(n & 0xFFFFFF); };
  const auto ipValue = [](long n) { return 10U << 24 | static_cast<std::uint32_t>(n & 0xFFFF); };
  for (long n = 0; n < devices; ++n) rules.See(Sighting{macKey(n), ipValue(n), "eth0", 1, 1}, sink);
  const int rounds = 20;
  const auto rulesStart = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (long n = 0; n < devices; ++n) {
      InventoryChange change;
      rules.See(Sighting{macKey(n), ipValue(n), "eth0", 2 + r, 2 + r}, change);
    }
  std::printf("rules, known device: %.3f us per frame\n",
              Micros(Clock::now() - rulesStart) / static_cast<double>(rounds * devices));

  const std::string db = (dir / "bench-inventory.db").string();
  const std::string spoolPath = (dir / "bench-spool.db").string();
  for (const std::string& p : {db, db + "-wal", db + "-shm", spoolPath, spoolPath + "-wal",
                               spoolPath + "-shm"})
    std::filesystem::remove(p);
  std::string error;
  auto store = OpenInventoryStore(db, StoreAccess::kWriter, error);
  if (store == nullptr) {
    std::fprintf(stderr, "inventory_costs: %s\n", error.c_str());
    return 1;
  }
  auto start = Clock::now();
  double cpu = CpuMicros();
  for (long n = 1; n <= changes; ++n)
    if (!store->Commit(OneChange(n), error)) {
      std::fprintf(stderr, "inventory_costs: %s\n", error.c_str());
      return 1;
    }
  std::printf("SQLite inventory: %.0f us per committed change, %.0f us of it CPU\n",
              Micros(Clock::now() - start) / static_cast<double>(changes),
              (CpuMicros() - cpu) / static_cast<double>(changes));

  auto spool = Spool::Open(spoolPath, kDefaultSpoolLimit, error);
  if (spool == nullptr) {
    std::fprintf(stderr, "inventory_costs: %s\n", error.c_str());
    return 1;
  }
  start = Clock::now();
  cpu = CpuMicros();
  for (long n = 1; n <= changes; ++n)
    if (!spool->writer->Append(OneChange(n), error)) {
      std::fprintf(stderr, "inventory_costs: %s\n", error.c_str());
      return 1;
    }
  std::printf("spool: %.0f us per committed change, %.0f us of it CPU\n",
              Micros(Clock::now() - start) / static_cast<double>(changes),
              (CpuMicros() - cpu) / static_cast<double>(changes));

  // A writer's open of an inventory of 100,000 devices: the file check
  // (PRAGMA quick_check) is most of it.
  const std::string big = (dir / "bench-100k.db").string();
  for (const std::string& p : {big, big + "-wal", big + "-shm"}) std::filesystem::remove(p);
  {
    auto made = OpenInventoryStore(big, StoreAccess::kWriter, error);
    InventoryChange all;
    for (long n = 0; n < 100000; ++n) all.devices.push_back(OneChange(n).devices[0]);
    if (made == nullptr || !made->Commit(all, error)) {
      std::fprintf(stderr, "inventory_costs: %s\n", error.c_str());
      return 1;
    }
  }
  start = Clock::now();
  auto opened = OpenInventoryStore(big, StoreAccess::kWriter, error);
  if (opened == nullptr) {
    std::fprintf(stderr, "inventory_costs: %s\n", error.c_str());
    return 1;
  }
  std::printf("writer's open of 100,000 devices (with its check): %.1f ms, file %.1f MiB\n",
              Micros(Clock::now() - start) / 1000,
              static_cast<double>(std::filesystem::file_size(big)) / 1048576);
  return 0;
}
