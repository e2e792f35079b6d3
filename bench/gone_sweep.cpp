// The cost of the watcher's timer that finds gone devices, conflicts and
// flapping that ended: one sweep over every device, as the watcher runs it
// once a second. Prints the time of one sweep and the cost per device and
// minute, then the same with CLAIMANTS MACs claiming one IP (one conflict
// that they all join): the cost per frame and per sweep should not grow
// with them. None of it is a test.
//
//   gone_sweep [DEVICES] [SWEEPS] [CLAIMANTS]   (100000, 200 and 20000 unless given)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "event_rules.h"

using namespace quillan::inventory;

int main(int argc, char** argv) {
  const long devices = argc > 1 ? std::atol(argv[1]) : 100000;
  const int sweeps = argc > 2 ? std::atoi(argv[2]) : 200;
  const long claimants = argc > 3 ? std::atol(argv[3]) : 20000;
  constexpr Millis kQuiet = 60 * 60 * 1000;
  EventRules rules("bench", RuleTimes{kQuiet, 60 * 1000}, SensorState{});
  rules.Listening("eth0", 0);
  InventoryChange change;
  for (long i = 0; i < devices; ++i) {
    const auto low = static_cast<std::uint32_t>(i & 0xFFFFFF);
    rules.See(Sighting{0x025CB1000000ULL | low, 10U << 24 | low, "eth0", 1000, 1000}, change);
  }
  change = InventoryChange{};
  // Every device heard within the quiet time: the usual sweep, which finds
  // nothing and writes nothing.
  const auto start = std::chrono::steady_clock::now();
  for (int s = 0; s < sweeps; ++s) rules.Sweep(2000 + s * 1000, 2000 + s * 1000, change);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double perSweepUs = seconds / sweeps * 1e6;
  // 60 sweeps a minute.
  const double perDeviceMinuteNs = perSweepUs * 1000 * 60 / static_cast<double>(devices);
  std::printf("devices %ld, sweeps %d, changes found %zu\n", devices, sweeps,
              change.devices.size() + change.events.size());
  std::printf("one sweep: %.0f us; per device and minute: %.0f ns; one core busy %.3f %%\n",
              perSweepUs, perDeviceMinuteNs, perSweepUs / 1e6 * 100);
  // The gone case: every device silent past the quiet time, all found at once.
  const auto goneStart = std::chrono::steady_clock::now();
  rules.Sweep(1001 + kQuiet, 1001 + kQuiet, change);
  const double goneMs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - goneStart).count() * 1e3;
  std::printf("the sweep that finds all %zu gone: %.1f ms\n", change.events.size(), goneMs);

  // Many MACs on one IP: each claims it in turn, round after round.
  EventRules shared("bench", RuleTimes{kQuiet, 60 * 1000}, SensorState{});
  shared.Listening("eth0", 0);
  const std::uint32_t ip = 10U << 24 | 50;
  InventoryChange joined;
  for (long i = 0; i < claimants; ++i)
    shared.See(Sighting{0x025CB1000000ULL | static_cast<std::uint32_t>(i), ip, "eth0", 1000, 1000},
               joined);
  std::size_t conflictEvents = 0;
  for (const EventRow& e : joined.events) conflictEvents += e.kind == EventKind::kIpConflict;
  const int rounds = 20;
  const auto claimStart = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (long i = 0; i < claimants; ++i) {
      InventoryChange quiet;
      const Millis t = 2000 + r * 1000;
      shared.See(Sighting{0x025CB1000000ULL | static_cast<std::uint32_t>(i), ip, "eth0", t, t},
                 quiet);
    }
  const double perFrameUs = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                          claimStart).count() /
                            static_cast<double>(rounds * claimants) * 1e6;
  const auto sharedSweepStart = std::chrono::steady_clock::now();
  for (int s = 0; s < sweeps; ++s) {
    InventoryChange quiet;
    shared.Sweep(30000 + s, 30000 + s, quiet);
  }
  const double sharedSweepUs = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                             sharedSweepStart).count() /
                               sweeps * 1e6;
  std::printf("%ld MACs on one IP: %zu ip-conflict events; a frame of one: %.3f us; one sweep: "
              "%.0f us\n",
              claimants, conflictEvents, perFrameUs, sharedSweepUs);
  return 0;
}
