// The cost of the watcher's timer that finds gone devices, conflicts and
// flapping that ended: one sweep over every device, as the watcher runs it
// once a second. Prints the time of one sweep and the cost per device and
// minute; none of it is a test.
//
//   gone_sweep [DEVICES] [SWEEPS]     (100000 and 200 unless given)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "event_rules.h"

using namespace quillan::inventory;

int main(int argc, char** argv) {
  const long devices = argc > 1 ? std::atol(argv[1]) : 100000;
  const int sweeps = argc > 2 ? std::atoi(argv[2]) : 200;
  constexpr Millis kQuiet = 60 * 60 * 1000;
  EventRules rules("bench", RuleTimes{kQuiet, 60 * 1000}, SensorState{});
  rules.Listening("eth0", 0);
  InventoryChange change;
  for (long i = 0; i < devices; ++i) {
    const auto low = static_cast<std::uint32_t>(i & 0xFFFFFF);
    rules.See(Sighting{0x025CB1000000ULL | low, 10U << 24 | low, "eth0", 1000}, change);
  }
  change = InventoryChange{};
  // Every device heard within the quiet time: the usual sweep, which finds
  // nothing and writes nothing.
  const auto start = std::chrono::steady_clock::now();
  for (int s = 0; s < sweeps; ++s) rules.Sweep(2000 + s * 1000, change);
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
  rules.Sweep(1001 + kQuiet, change);
  const double goneMs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - goneStart).count() * 1e3;
  std::printf("the sweep that finds all %zu gone: %.1f ms\n", change.events.size(), goneMs);
  return 0;
}
