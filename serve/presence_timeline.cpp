#include "presence_timeline.h"

#include <algorithm>

#include "web_text.h"

namespace quillan::serve {
namespace {

constexpr int kLabelWidth = 220;
constexpr int kBarWidth = 720;
constexpr int kBandHeight = 22;
constexpr int kAxisHeight = 18;
constexpr double kLeastMark = 6;

std::string Number(double value) {
  char text[24];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string PresenceTimelineSvg(const std::vector<inventory::HistoryInterval>& history,
                                const std::vector<std::string>& sensors, Millis now) {
  const Millis from = now - kTimelineSpan;
  const int height = kAxisHeight + kBandHeight * static_cast<int>(std::max<std::size_t>(sensors.size(), 1));
  const int width = kLabelWidth + kBarWidth + 4;
  auto x = [&](Millis t) {
    const double share = static_cast<double>(std::clamp(t, from, now) - from) / kTimelineSpan;
    return kLabelWidth + share * kBarWidth;
  };
  std::string svg = "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) +
                    "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"Presence over the last 30 days\">";
  for (int day = 0; day <= 30; day += 5) {
    const double at = kLabelWidth + kBarWidth * day / 30.0;
    svg += "<line class=\"axis\" x1=\"" + Number(at) + "\" y1=\"0\" x2=\"" + Number(at) +
           "\" y2=\"" + std::to_string(height) + "\"/>";
    const bool last = day == 30;
    svg += "<text x=\"" + Number(last ? at - 2 : at + 2) + "\" y=\"12\"";
    if (last) svg += " text-anchor=\"end\"";
    svg += last ? std::string(">now") : ">-" + std::to_string(30 - day) + "d";
    svg += "</text>";
  }
  for (std::size_t row = 0; row < sensors.size(); ++row) {
    const int top = kAxisHeight + kBandHeight * static_cast<int>(row);
    svg += "<text x=\"0\" y=\"" + std::to_string(top + 15) + "\">" + Html(sensors[row]) +
           "</text>";
    for (const inventory::HistoryInterval& p : history) {
      const Millis to = p.to == 0 ? now : p.to;
      if (std::string_view(p.what) != "online" || p.sensor != sensors[row] || to < from) continue;
      const double left = x(p.from);
      // A presence of minutes is still a mark one can see and point at.
      const double span = std::max(x(to) - left, kLeastMark);
      svg += "<rect class=\"on\" x=\"" + Number(left) + "\" y=\"" + std::to_string(top + 4) +
             "\" width=\"" + Number(span) + "\" height=\"" + std::to_string(kBandHeight - 8) +
             "\"><title>" + Html(TimeText(p.from) + " to " + (p.to == 0 ? "now" : TimeText(p.to))) +
             "</title></rect>";
    }
  }
  return svg + "</svg>";
}

}  // namespace quillan::serve
