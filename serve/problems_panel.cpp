#include "problems_panel.h"

#include "sensor_health.h"
#include "web_text.h"

namespace quillan::serve {
namespace {

namespace inv = quillan::inventory;

struct PanelInputs {
  const FleetCounts& counts;
  const std::vector<Sensor>& sensors;
  const NotifierFigures& notifier;
  Millis now;
};

std::uint64_t DevicesIn(const PanelInputs& in, DeviceState state) {
  const auto found = in.counts.byState.find(state);
  return found == in.counts.byState.end() ? 0 : found->second;
}

std::uint64_t SensorsNotListening(const PanelInputs& in) {
  std::uint64_t n = 0;
  for (const Sensor& s : in.sensors)
    if (s.heartbeat && inv::StatusOf(s.heartbeat->stored, in.now) != inv::SensorStatus::kListening)
      ++n;
  return n;
}

std::uint64_t FailedDeliveries(const PanelInputs& in) {
  std::uint64_t n = 0;
  for (const NotifierChannel& c : in.notifier.channels) n += c.failed;
  return n;
}

bool Notified(const PanelInputs& in) { return in.notifier.Present(); }

struct ProblemKind {
  const char* kind;   // the page's and the tests' name for it
  const char* one;    // the label after a count of 1
  const char* many;   // after any other count
  std::uint64_t (*count)(const PanelInputs&);
  const char* link;
  bool (*shown)(const PanelInputs&) = nullptr;  // null: always
};

const ProblemKind kProblemKinds[] = {
    {"gone", "device gone", "devices gone",
     [](const PanelInputs& in) { return DevicesIn(in, DeviceState::kGone); }, "/devices?state=gone"},
    {"conflict", "device in an IP conflict", "devices in an IP conflict",
     [](const PanelInputs& in) { return DevicesIn(in, DeviceState::kConflict); },
     "/devices?state=conflict"},
    {"flapping", "device flapping", "devices flapping",
     [](const PanelInputs& in) { return DevicesIn(in, DeviceState::kFlapping); },
     "/devices?state=flapping"},
    {"unwatched", "device unwatched", "devices unwatched",
     [](const PanelInputs& in) { return DevicesIn(in, DeviceState::kUnwatched); },
     "/devices?state=unwatched"},
    {"sensors", "sensor not listening", "sensors not listening", SensorsNotListening, "/#sensors"},
    {"notifications", "notification not delivered", "notifications not delivered",
     FailedDeliveries, "/#notifications", Notified},
};

}  // namespace

std::string ProblemsPanelHtml(const FleetCounts& counts, const std::vector<Sensor>& sensors,
                              Millis now, const NotifierFigures& notifier) {
  const PanelInputs in{counts, sensors, notifier, now};
  std::string items;
  std::uint64_t all = 0;
  for (const ProblemKind& p : kProblemKinds) {
    if (p.shown != nullptr && !p.shown(in)) continue;
    const std::uint64_t n = p.count(in);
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
