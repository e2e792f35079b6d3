#include "problems_panel.h"

#include "sensor_health.h"
#include "web_text.h"

namespace quillan::serve {
namespace {

namespace inv = quillan::inventory;

struct ProblemKind {
  const char* kind;   // the page's and the tests' name for it
  const char* one;    // the label after a count of 1
  const char* many;   // after any other count
  // The device state it counts; nullptr: the sensors that are not listening.
  const char* state;
  const char* link;
};

constexpr ProblemKind kProblemKinds[] = {
    {"gone", "device gone", "devices gone", "gone", "/devices?state=gone"},
    {"conflict", "device in an IP conflict", "devices in an IP conflict", "conflict",
     "/devices?state=conflict"},
    {"flapping", "device flapping", "devices flapping", "flapping", "/devices?state=flapping"},
    {"unwatched", "device unwatched", "devices unwatched", "unwatched", "/devices?state=unwatched"},
    {"sensors", "sensor not listening", "sensors not listening", nullptr, "/#sensors"},
};

std::uint64_t SensorsNotListening(const std::vector<Sensor>& sensors, Millis now) {
  std::uint64_t n = 0;
  for (const Sensor& s : sensors)
    if (s.heartbeat && inv::StatusOf(s.heartbeat->stored, now) != inv::SensorStatus::kListening)
      ++n;
  return n;
}

}  // namespace

std::string ProblemsPanelHtml(const FleetCounts& counts, const std::vector<Sensor>& sensors,
                              Millis now) {
  std::string items;
  std::uint64_t all = 0;
  for (const ProblemKind& p : kProblemKinds) {
    std::uint64_t n = 0;
    if (p.state == nullptr) {
      n = SensorsNotListening(sensors, now);
    } else {
      const auto state = inv::DeviceStateFromName(p.state);
      if (!state) continue;
      const auto found = counts.byState.find(*state);
      n = found == counts.byState.end() ? 0 : found->second;
    }
    all += n;
    const std::string count = std::to_string(n);
    items += std::string("<li data-kind=\"") + p.kind + "\" data-count=\"" + count +
             "\" class=\"" + (n > 0 ? "some" : "none") + "\"><a href=\"" + p.link +
             "\"><span class=\"n\">" + count + "</span> " + (n == 1 ? p.one : p.many) + "</a></li>";
  }
  return std::string("<section id=\"problems\" class=\"problems\" aria-labelledby=\"problems-title\""
                     " data-live><h2 id=\"problems-title\">Problems</h2><p class=\"summary\">") +
         (all == 0 ? "Nothing is wrong." : "What needs a look:") + "</p><ul>" + items +
         "</ul></section>";
}

}  // namespace quillan::serve
