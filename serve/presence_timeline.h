// A device's presence over a span of days as an SVG drawing, one band per
// sensor, drawn by the server (no script, no inline style).
#pragma once

#include <string>
#include <vector>

#include "fleet_view.h"

namespace quillan::serve {

inline constexpr Millis kTimelineSpan = 30LL * 24 * 3600 * 1000;

// Draws the "online" intervals of `history`; an open one reaches `now`.
std::string PresenceTimelineSvg(const std::vector<inventory::HistoryInterval>& history,
                                const std::vector<std::string>& sensors, Millis now);

}  // namespace quillan::serve
