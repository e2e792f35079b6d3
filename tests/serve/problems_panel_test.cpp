// The overview's problems: each kind with its count and its list, and
// sensors counted by their state now.
#include "problems_panel.h"

#include <gtest/gtest.h>

#include <string>

namespace quillan::serve {
namespace {

// Builds a sensor that has reported once: `beat` goes into both the heartbeat's own time and the
// stored row's, so the two cannot disagree. Callers vary only `running` and `lost` to make a
// sensor healthy or not.
Sensor Beat(const std::string& name, Millis beat, bool running, const std::string& lost) {
  Sensor s;
  s.name = name;
  Heartbeat h;
  h.time = beat;
  h.stored.sensor = name;
  h.stored.time = beat;
  h.stored.running = running;
  // The same for every sensor, so a stopped one still names an adapter and only `running` tells it
  // apart.
  h.stored.listening = "eth0 ";
  h.stored.lost = lost;
  s.heartbeat = h;
  return s;
}

TEST(ProblemsPanel, CountsEachKindAndLinksItsList) {
  // A fixed time handed to the panel, so the result does not hang on the machine's clock.
  const Millis now = 1797500400000;
  FleetCounts counts;
  // kConflict is left out on purpose: its item must still appear, with a count of 0. The 40 online
  // must add nothing to the items.
  counts.byState[DeviceState::kOnline] = 40;
  counts.byState[DeviceState::kGone] = 3;
  counts.byState[DeviceState::kFlapping] = 1;
  counts.byState[DeviceState::kUnwatched] = 7;
  // No heartbeat is set on this one.
  Sensor unknown;
  unknown.name = "old";
  const std::vector<Sensor> sensors = {Beat("north", now - 1000, true, ""),
                                       Beat("south", now - 1000, false, ""),
                                       Beat("west", now - 1000, true, "eth1 "), unknown};
  const std::string html = ProblemsPanelHtml(counts, sensors, now);
  const std::string items[] = {
      "<li data-kind=\"gone\" data-count=\"3\" class=\"some\"><a href=\"/devices?state=gone\">"
      "<span class=\"n\">3</span> devices gone</a></li>",
      "<li data-kind=\"conflict\" data-count=\"0\" class=\"none\"><a "
      "href=\"/devices?state=conflict\"><span class=\"n\">0</span> devices in an IP conflict</a></li>",
      "<li data-kind=\"flapping\" data-count=\"1\" class=\"some\"><a "
      "href=\"/devices?state=flapping\"><span class=\"n\">1</span> device flapping</a></li>",
      "<li data-kind=\"unwatched\" data-count=\"7\" class=\"some\"><a "
      "href=\"/devices?state=unwatched\"><span class=\"n\">7</span> devices unwatched</a></li>",
      // south stopped, west lost an adapter; north listens, old never said.
      "<li data-kind=\"sensors\" data-count=\"2\" class=\"some\"><a href=\"/#sensors\">"
      "<span class=\"n\">2</span> sensors not listening</a></li>",
  };
  std::size_t at = 0;
  for (const std::string& item : items) {
    // The search resumes where the last item was found, so an item out of order counts as missing.
    // After a miss `at` stays put, and the remaining items are still checked.
    const std::size_t found = html.find(item, at);
    EXPECT_NE(std::string::npos, found) << item << "\n" << html;
    if (found != std::string::npos) at = found;  // and in this order
  }
  EXPECT_NE(std::string::npos, html.find("What needs a look:")) << html;
  // No notifier has worked on this inventory: no item of its own.
  EXPECT_EQ(std::string::npos, html.find("notifications")) << html;
  EXPECT_NE(std::string::npos,
            ProblemsPanelHtml({}, {Beat("north", now - 1000, true, "")}, now).find("Nothing is wrong."));
}

TEST(ProblemsPanel, ANotifiersUndeliveredMessagesAreAProblemOfTheirOwn) {
  // No device counts and one healthy sensor: only the notifier's figures can make the panel report
  // a problem.
  const Millis now = 1797500400000;
  const std::vector<Sensor> sensors = {Beat("north", now - 1000, true, "")};
  const struct {
    NotifierFigures notifier;
    const char* item;
    bool wrong;
  } cases[] = {
      {{{{"hook", 3, 2, 9, 0}, {"mail", 0, 1, 4, 0}}, {}},
       "<li data-kind=\"notifications\" data-count=\"3\" class=\"some\"><a href=\"/#notifications\">"
       "<span class=\"n\">3</span> notifications not delivered</a></li>",
       true},
      // Waiting is no failure yet.
      {{{{"hook", 3, 0, 9, 0}}, {{"north", 2}}},
       "<li data-kind=\"notifications\" data-count=\"0\" class=\"none\">", false},
  };
  // The first case gives 2 + 1 = 3, but the figures before those also add up to 3 + 0 = 3. The
  // second case tells them apart: its 3 must give a count of 0.
  for (const auto& c : cases) {
    const std::string html = ProblemsPanelHtml({}, sensors, now, c.notifier);
    EXPECT_NE(std::string::npos, html.find(c.item)) << html;
    // The all-clear sentence must be absent exactly when `wrong` is set.
    EXPECT_EQ(c.wrong, html.find("Nothing is wrong.") == std::string::npos) << html;
  }
}

}  // namespace
}  // namespace quillan::serve
