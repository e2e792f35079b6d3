/*
 * Turns a roll-up of events into retained MQTT messages for Home Assistant, and splits such text
 * back into topics and texts. Render writes a config, a state and an attributes line per device,
 * keeps them in kept_ and in the flush's alerts under the device's MAC, and returns them joined as
 * one payload. The MQTT channel's Send takes that payload apart again with ReadMessages.
 */
#include "home_assistant.h"

#include <cctype>

namespace quillan::notify {

using inventory::EventKind;
using inventory::EventRow;

// A line is split at its first tab, and a line without one is dropped. The last line needs no line
// end: "a/state\thome" gives {"a/state", "home"}, and empty text gives no message.
std::vector<RetainedMessage> ReadMessages(const std::string& lines) {
  std::vector<RetainedMessage> out;
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    at = end + 1;
  }
  return out;
}

std::string HomeAssistantBook::Render(const Rollup& rollup, Flush& flush) {
  std::map<std::string, std::string> changed;  // by MAC, the last of the roll-up
  for (const EventRow& e : rollup.events) {
    // "02:5C:B1:00:00:01": 025cb1000001 in topics and ids.
    std::string id;
    for (char c : e.mac)
      if (std::isxdigit(static_cast<unsigned char>(c))) id += static_cast<char>(std::tolower(c));
    // An event whose MAC does not come to twelve hex digits makes no message, since its id would
    // name topics of no device.
    if (id.size() != 12) continue;
    std::string lower = e.mac;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string base = "quillan/device/" + id;
    const auto text = [&](const std::string& t) { return writing_.jsonString(t); };
    const std::string name = e.model + " " + e.mac;
    const std::string config =
        "{\"name\":" + text(name) + ",\"unique_id\":\"quillan_" + id + "\",\"object_id\":\"quillan_" + id +
        "\",\"state_topic\":\"" + base + "/state\",\"json_attributes_topic\":\"" + base +
        "/attributes\",\"payload_home\":\"home\",\"payload_not_home\":\"not_home\","
        "\"source_type\":\"router\",\"availability_topic\":\"" + kAvailabilityTopic +
        "\",\"payload_available\":\"online\",\"payload_not_available\":\"offline\","
        "\"device\":{\"identifiers\":[\"quillan_" + id + "\"],\"connections\":[[\"mac\",\"" + lower +
        "\"]],\"name\":" + text(name) + ",\"model\":" + text(e.model) + "}}";
    const std::string state = e.kind == EventKind::kGone ? "not_home" : "home";
    // For a device that is gone, the time it fell silent says more than the time this was noticed;
    // 0 means that no such time is known.
    const inventory::Millis seen = e.kind == EventKind::kGone && e.silentSince != 0 ? e.silentSince : e.time;
    const std::string attributes = "{\"ip\":" + text(e.ip) + ",\"model\":" + text(e.model) +
                                   ",\"sensor\":" + text(e.sensor) + ",\"last_seen\":" +
                                   text(writing_.time(seen)) + "}";
    // Assigned, not appended: a later event of the same MAC replaces the earlier one's messages,
    // so a device that went and came back within one roll-up is told of as home only.
    changed[e.mac] = "homeassistant/device_tracker/quillan_" + id + "/config\t" + config + "\n" +
                     base + "/state\t" + state + "\n" + base + "/attributes\t" + attributes + "\n";
  }
  std::string body;
  for (auto& [mac, messages] : changed) {
    body += messages;
    flush.alerts.push_back({channel_, mac, messages, true});
    // The move comes last, because the body and the flush's alert above still copy from the same
    // string.
    kept_[mac] = std::move(messages);
  }
  return body;
}

}  // namespace quillan::notify
