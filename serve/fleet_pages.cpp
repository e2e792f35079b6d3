#include "fleet_pages.h"

#include <algorithm>

#include "fleet_cursor.h"
#include "fleet_request.h"
#include "page_cells.h"
#include "page_layout.h"
#include "problems_panel.h"
#include "presence_timeline.h"
#include "rendered_pages.h"
#include "sensor_health.h"
#include "server_log.h"
#include "web_text.h"

namespace quillan::serve {
namespace {

struct Column {
  DeviceColumn column;
  const char* label;
};
constexpr Column kDeviceColumns[] = {
    {DeviceColumn::kMac, "MAC"},           {DeviceColumn::kModel, "Model"},
    {DeviceColumn::kIp, "IP"},             {DeviceColumn::kState, "State"},
    {DeviceColumn::kSensor, "Sensor"},     {DeviceColumn::kAdapter, "Adapter"},
    {DeviceColumn::kFirstSeen, "First seen"}, {DeviceColumn::kLastSeen, "Last seen"},
};

const char* const kEventHeadings[] = {"Time", "Event", "MAC", "Model", "IP", "Old IP",
                                      "Adapter", "Old adapter", "Sensor", "VLAN"};

// Behind a trunk's tags; "-" for an untagged device. Folded away on a
// phone's width (class minor).
constexpr char kVlanHeading[] = "VLAN";
std::string VlanCell(std::int64_t vlan) {
  return TextCell(kVlanHeading, vlan == inventory::kNoVlanId ? "-" : std::to_string(vlan), "minor");
}
const std::string kVlanHeadingCell = std::string("<th scope=\"col\" class=\"minor\">") + kVlanHeading + "</th>";

const char* Heading(DeviceColumn column) {
  for (const Column& c : kDeviceColumns)
    if (c.column == column) return c.label;
  return "";
}

std::string DeviceRowHtml(const Device& d) {
  return "<tr data-mac=\"" + Html(d.mac) + "\">" + MacCell(Heading(DeviceColumn::kMac), d.mac) +
         TextCell(Heading(DeviceColumn::kModel), d.model) +
         TextCell(Heading(DeviceColumn::kIp), d.ip, "mono") +
         Cell(Heading(DeviceColumn::kState), Badge(StateName(d.state))) +
         TextCell(Heading(DeviceColumn::kSensor), d.sensor) +
         TextCell(Heading(DeviceColumn::kAdapter), d.adapter) +
         TimeCell(Heading(DeviceColumn::kFirstSeen), d.firstSeen) +
         TimeCell(Heading(DeviceColumn::kLastSeen), d.lastSeen) + VlanCell(d.vlan) + "</tr>";
}

std::string HeadingRow(const char* const* headings, std::size_t count) {
  std::string html = "<thead><tr>";
  for (std::size_t i = 0; i < count; ++i)
    html += std::string("<th scope=\"col\"") +
            (std::string(headings[i]) == kVlanHeading ? " class=\"minor\">" : ">") + headings[i] +
            "</th>";
  return html + "</tr></thead>";
}

std::string PlainDeviceTable(const std::vector<Device>& devices, const std::string& attributes = "") {
  std::string html = "<table" + attributes + "><thead><tr>";
  for (const Column& c : kDeviceColumns) html += std::string("<th scope=\"col\">") + c.label + "</th>";
  html += kVlanHeadingCell + "</tr></thead><tbody>";
  for (const Device& d : devices) html += DeviceRowHtml(d);
  return html + "</tbody></table>";
}

// An old value the event does not have.
const std::string& OrDash(const std::string& text) {
  static const std::string kDash = "-";
  return text.empty() ? kDash : text;
}

std::string EventRowHtml(const Event& e) {
  const char* const* h = kEventHeadings;
  return "<tr>" + TimeCell(h[0], e.time) + Cell(h[1], EventKindHtml(e)) + MacCell(h[2], e.mac) +
         TextCell(h[3], e.model) + TextCell(h[4], e.ip, "mono") +
         TextCell(h[5], OrDash(e.oldIp), "mono") + TextCell(h[6], e.adapter) +
         TextCell(h[7], OrDash(e.oldAdapter)) + TextCell(h[8], e.sensor) +
         VlanCell(e.vlan) + "</tr>";
}

// `attributes` with data-live-events: the script adds events from the
// stream to it as they come.
std::string EventTable(const std::vector<Event>& events, const std::string& attributes = "") {
  std::string html = "<table" + attributes + ">" +
                     HeadingRow(kEventHeadings, std::size(kEventHeadings)) + "<tbody>";
  for (const Event& e : events) html += EventRowHtml(e);
  return html + "</tbody></table>";
}

// `badges`: the names are states, shown as their badges.
std::string CountCards(const std::string& title, const std::vector<std::pair<std::string, std::uint64_t>>& counts,
                       const std::string& filter, bool badges = false) {
  std::string html = "<section id=\"by-" + filter + "\" data-live><h2>" + Html(title) +
                     "</h2><div class=\"cards\">";
  for (const auto& [name, n] : counts)
    html += "<a class=\"card\" href=\"/devices?" + filter + "=" + Html(UrlEncode(name)) +
            "\"><div class=\"n\">" + std::to_string(n) + "</div><div>" +
            (badges ? Badge(name) : Html(name)) + "</div></a>";
  if (counts.empty()) html += "<p class=\"muted\">none</p>";
  return html + "</div></section>";
}

template <typename Map>
std::vector<std::pair<std::string, std::uint64_t>> Entries(const Map& map) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const auto& [k, n] : map) out.emplace_back(k, n);
  return out;
}

const char* const kSensorHeadings[] = {"Sensor", "Devices", "Last event", "State",
                                       "Last heartbeat", "Frames", "Drops", "Lost adapters",
                                       "Spool backlog"};

// What the notifier working on the inventory owes and has done, by channel;
// nothing when none has worked on it.
std::string NotificationsTable(const NotifierFigures& notifier) {
  if (!notifier.Present()) return "";
  static const char* const h[] = {"Channel", "Waiting", "Not delivered", "Delivered",
                                  "Last delivery"};
  std::uint64_t backlog = 0;
  for (const auto& [sensor, events] : notifier.backlog) backlog += events;
  std::string html = "<h2>Notifications</h2><table id=\"notifications\" data-live>" +
                     HeadingRow(h, std::size(h)) + "<tbody>";
  for (const NotifierChannel& c : notifier.channels)
    html += "<tr>" + TextCell(h[0], c.channel) + TextCell(h[1], std::to_string(c.pending)) +
            TextCell(h[2], std::to_string(c.failed)) +
            TextCell(h[3], std::to_string(c.sent)) + TimeCell(h[4], c.lastSent) + "</tr>";
  return html + "</tbody></table><p id=\"notify-backlog\" data-live>" + std::to_string(backlog) +
         (backlog == 1 ? " event" : " events") + " not yet taken by the notifier.</p>";
}

// The adapters a sensor does not hear on: lost, or without carrier.
std::string LostText(const inventory::HeartbeatRow& beat) {
  std::string out;
  for (const std::string& name : inventory::LostAdapters(beat)) out += (out.empty() ? "" : " ") + name;
  for (const std::string& name : inventory::CarrierlessAdapters(beat))
    out += (out.empty() ? "" : " ") + name + " (no carrier)";
  return out.empty() ? "-" : out;
}

// State, last heartbeat, frames, drops, lost adapters, spool backlog; a
// sensor that is not listening stands out by its badge.
std::string SensorHealth(const Sensor& s, Millis now) {
  const char* const* h = kSensorHeadings;
  if (!s.heartbeat)
    return "<td class=\"muted\" colspan=\"6\" data-label=\"State\">no heartbeat recorded</td>";
  const Heartbeat& beat = *s.heartbeat;
  const std::string state = inventory::SensorStatusName(inventory::StatusOf(beat.stored, now));
  return Cell(h[3], Badge(state), state == "silent" ? "silent" : nullptr) +
         TimeCell(h[4], beat.time) + TextCell(h[5], std::to_string(beat.frames)) +
         TextCell(h[6], std::to_string(beat.drops)) +
         TextCell(h[7], LostText(beat.stored)) +
         TextCell(h[8], beat.stored.spoolBacklog < 0 ? "-" : std::to_string(beat.spoolBacklog));
}

std::string Select(const char* name, const char* label, const std::vector<std::string>& options,
                   const std::string& chosen) {
  std::string html = std::string("<label>") + label + "<select name=\"" + name +
                     "\"><option value=\"\">any</option>";
  for (const std::string& o : options)
    html += "<option value=\"" + Html(o) + "\"" + (o == chosen ? " selected" : "") + ">" +
            Html(o) + "</option>";
  return html + "</select></label>";
}

template <typename Map>
std::vector<std::string> Keys(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [k, n] : map) keys.push_back(k);
  return keys;
}

// The page says what failed, the log why: the cause may name a file or
// quote the database.
WebResponse StoreError(const std::string& error) {
  const StoreFaultAnswer fault = StoreFault(error);
  return ErrorPage(fault.status, fault.words);
}

// The devices page of one view: made only from the query and the answers,
// so that a page made once serves every caller of the same answers.
WebResponse DevicesPage(const DeviceQuery& query, const DevicePage& page, const FleetCounts& counts) {
  std::string html =
      "<form class=\"filters\" method=\"get\" action=\"/devices\">"
      "<label>Search MAC, IP, model<input type=\"search\" name=\"q\" value=\"" +
      Html(query.search) + "\"></label>";
  std::vector<std::string> states;
  for (DeviceState s : kAllStates) states.emplace_back(StateName(s));
  html += Select("state", "State", states, query.state ? StateName(*query.state) : "");
  html += Select("sensor", "Sensor", Keys(counts.bySensor), query.sensor);
  html += Select("model", "Model", Keys(counts.byModel), query.model);
  html += "<label>IP or network<input type=\"text\" name=\"ip\" placeholder=\"10.1.0.0/16\" value=\"" +
          Html(query.network) + "\"></label><label>MAC starts<input type=\"text\" name=\"mac\" "
          "placeholder=\"02:5C:B1\" value=\"" + Html(query.macPrefix) + "\"></label>";
  if (query.sort != DeviceColumn::kMac)
    html += std::string("<input type=\"hidden\" name=\"sort\" value=\"") + ColumnName(query.sort) +
            "\">";
  if (query.descending) html += "<input type=\"hidden\" name=\"dir\" value=\"desc\">";
  html += "<button type=\"submit\">Show</button></form>";

  const std::string here = DeviceQueryText(query);
  const std::string joiner = here.empty() ? "?" : "&";
  html += std::string("<p>") + (page.matchingAtLeast ? "At least " : "") +
          "<span id=\"matching\" data-live>" + std::to_string(page.matching) +
          "</span> devices match. Export: <a href=\"/devices" + Html(here + joiner) +
          "format=csv\">CSV</a> · <a href=\"/devices" + Html(here + joiner) +
          "format=json\">JSON</a></p>";
  html += "<table id=\"devices\" class=\"sortable\" data-live><thead><tr>";
  for (const Column& c : kDeviceColumns) {
    DeviceQuery sorted = query;
    sorted.descending = query.sort == c.column && !query.descending;
    sorted.sort = c.column;
    const char* mark = query.sort != c.column ? "" : query.descending ? " ▼" : " ▲";
    const char* sort = query.sort != c.column ? "" : query.descending ? " aria-sort=\"descending\""
                                                                      : " aria-sort=\"ascending\"";
    html += std::string("<th scope=\"col\"") + sort + "><a href=\"/devices" +
            Html(DeviceQueryText(sorted)) + "\">" + c.label + mark + "</a></th>";
  }
  html += kVlanHeadingCell + "</tr></thead><tbody>";
  for (const Device& d : page.devices) html += DeviceRowHtml(d);
  html += "</tbody></table>";
  if (!page.next.empty())
    html += "<p><a rel=\"next\" href=\"/devices" + Html(here + joiner) + "after=" +
            Html(UrlEncode(page.next)) + "\">Next page</a></p>";
  return Page("Devices", Section::kDevices, html, "/events/stream");
}

}  // namespace

WebResponse OverviewHtml(FleetView& view, Millis now) {
  Shared<FleetCounts> shared;
  std::vector<Sensor> sensors;
  EventPage latest;
  EventQuery recent;
  recent.limit = 10;
  std::string error;
  if (!view.Counts(shared, error) || !view.Sensors(sensors, error) ||
      !view.Events(recent, latest, error))
    return StoreError(error);
  const FleetCounts& counts = *shared;
  std::vector<std::pair<std::string, std::uint64_t>> states;
  for (DeviceState s : kAllStates) {
    const auto found = counts.byState.find(s);
    states.emplace_back(StateName(s), found == counts.byState.end() ? 0 : found->second);
  }
  NotifierFigures notifier;
  view.Notifier(notifier);
  std::string html = ProblemsPanelHtml(counts, sensors, now, notifier);
  html += "<p id=\"fleet-size\" data-live>" + std::to_string(counts.devices) +
          (counts.devices == 1 ? " device" : " devices") + " known to " +
          std::to_string(sensors.size()) + (sensors.size() == 1 ? " sensor.</p>" : " sensors.</p>");
  html += CountCards("By state", states, "state", true);
  html += CountCards("By model", Entries(counts.byModel), "model");
  html += CountCards("By sensor", Entries(counts.bySensor), "sensor");
  html += "<h2>Sensors</h2><table id=\"sensors\" data-live>" +
          HeadingRow(kSensorHeadings, std::size(kSensorHeadings)) + "<tbody>";
  const char* const* h = kSensorHeadings;
  for (const Sensor& s : sensors)
    html += "<tr>" + TextCell(h[0], s.name) + TextCell(h[1], std::to_string(s.devices)) +
            TimeCell(h[2], s.lastEvent) + SensorHealth(s, now) + "</tr>";
  html += "</tbody></table>" + NotificationsTable(notifier) + "<h2>Latest events</h2>" +
          EventTable(latest.events, " id=\"latest-events\" data-live data-live-events") +
          "<p><a href=\"/events\">All events</a></p>";
  // Its stream goes on from where its latest events stood: nothing that
  // comes while it loads is missed.
  return Page("Overview", Section::kOverview, html,
              "/events/stream?newer=" + UrlEncode(latest.newest));
}

WebResponse DevicesHtml(FleetView& view, const WebRequest& request, RenderedPages& rendered) {
  DeviceQuery query;
  std::string error;
  if (!ReadDeviceQuery(request, query, error)) return ErrorPage(400, error);
  Shared<DevicePage> page;
  Shared<FleetCounts> counts;
  if (!view.Devices(query, page, error) || !view.Counts(counts, error)) {
    if (error == kBadCursorError) return ErrorPage(400, error);
    return StoreError(error);
  }
  return rendered.Get("/devices" + DeviceQueryText(query) + "\n" + query.after, {page, counts},
                      [&] { return DevicesPage(query, *page, *counts); });
}

WebResponse DeviceHtml(FleetView& view, const std::string& text, Millis now) {
  const auto mac = ReadMac(text);
  if (!mac) return ErrorPage(404, "not a MAC address: " + text);
  DeviceHistory history;
  std::string error;
  if (!view.DeviceByMac(*mac, history, error))
    return error.empty() ? ErrorPage(404, "no sensor knows " + *mac) : StoreError(error);
  std::vector<std::string> sensors;
  for (const Device& d : history.rows) sensors.push_back(d.sensor);
  std::string html = PlainDeviceTable(history.rows, " id=\"device-rows\" data-live");
  html += "<h2>Presence, last 30 days</h2><div id=\"presence\" data-live>" +
          PresenceTimelineSvg(history.intervals, sensors, now) + "</div>";
  auto spans = [&](const char* title, const char* id, const char* what) {
    static const char* const headings[] = {"Value", "From", "To", "Sensor"};
    std::string out = std::string("<h2>") + title + "</h2><table id=\"" + id + "\" data-live>" +
                      HeadingRow(headings, std::size(headings)) + "<tbody>";
    for (const inventory::HistoryInterval& v : history.intervals) {
      if (std::string_view(v.what) != what) continue;
      // Still held: open.
      out += "<tr>" + TextCell(headings[0], v.value, "mono") + TimeCell(headings[1], v.from) +
             (v.to == 0 ? TextCell(headings[2], "now") : TimeCell(headings[2], v.to)) +
             TextCell(headings[3], v.sensor) + "</tr>";
    }
    return out + "</tbody></table>";
  };
  html += spans("IP addresses", "held-ips", "ip") + spans("Adapters", "held-adapters", "adapter");
  {
    static const char* const headings[] = {"IPv6 address", "Scope", "First seen", "Last seen",
                                           "Sensor"};
    html += "<h2>IPv6 addresses</h2><table id=\"ipv6-addresses\" data-live>" +
            HeadingRow(headings, std::size(headings)) + "<tbody>";
    for (const inventory::Ipv6AddressRow& a : history.ipv6)
      html += "<tr>" + TextCell(headings[0], a.address, "mono") +
              TextCell(headings[1], inventory::Ipv6ScopeName(a.scope)) +
              TimeCell(headings[2], a.firstSeen) + TimeCell(headings[3], a.lastSeen) +
              TextCell(headings[4], a.sensor) + "</tr>";
    html += "</tbody></table>";
  }
  html += "<h2>Events</h2>" +
          EventTable(history.events, " id=\"device-events\" data-live data-live-events");
  html += "<p><a href=\"/api/v1/devices/" + Html(UrlEncode(*mac)) + "\">JSON</a></p>";
  std::int64_t shown = 0;
  for (const Event& e : history.events) shown = std::max(shown, e.arrival);
  return Page(*mac, Section::kDevices, html,
              "/events/stream?mac=" + UrlEncode(*mac) + "&newer=" + UrlEncode(ArrivalCursor(shown)));
}

WebResponse EventsHtml(FleetView& view, const WebRequest& request) {
  EventQuery query;
  std::string error;
  if (!ReadEventQuery(request, query, error)) return ErrorPage(400, error);
  query.newerThan.reset();
  EventPage page;
  Shared<FleetCounts> counts;
  if (!view.Events(query, page, error) || !view.Counts(counts, error)) {
    if (error == kBadCursorError) return ErrorPage(400, error);
    return StoreError(error);
  }
  const std::vector<std::string> kinds = inventory::EventKindNames();
  std::string html = "<form class=\"filters\" method=\"get\" action=\"/events\">" +
                     Select("kind", "Kind", kinds, query.kind) +
                     Select("sensor", "Sensor", Keys(counts->bySensor), query.sensor) +
                     "<button type=\"submit\">Show</button></form>";
  const std::string here = EventQueryText(query);
  const std::string joiner = here.empty() ? "?" : "&";
  html += "<p>Export: <a href=\"/events" + Html(here + joiner) + "format=csv\">CSV</a> · "
          "<a href=\"/events" + Html(here + joiner) + "format=json\">JSON</a>";
  std::string attributes = " id=\"events\"";
  // Only the first page grows live: later pages are history.
  if (query.after.empty()) {
    EventQuery stream = query;
    stream.newerThan = page.newest;
    std::string streamUrl = "/events/stream" + EventQueryText(stream);
    streamUrl += (streamUrl.find('?') == std::string::npos ? "?" : "&");
    streamUrl += "newer=" + UrlEncode(page.newest);
    attributes = " id=\"live-events\" data-live-events data-stream=\"" + Html(streamUrl) + "\"";
    html += " · <span id=\"live-status\" class=\"muted\">not live (needs script)</span>";
  }
  html += "</p>" + EventTable(page.events, attributes);
  if (!page.next.empty())
    html += "<p><a rel=\"next\" href=\"/events" + Html(here + joiner) + "after=" +
            Html(UrlEncode(page.next)) + "\">Older events</a></p>";
  return Page("Events", Section::kEvents, html);
}

WebResponse ConflictsHtml(FleetView& view) {
  std::vector<Conflict> conflicts;
  std::string error;
  if (!view.Conflicts(conflicts, error)) return StoreError(error);
  std::string html;
  if (conflicts.empty()) html = "<p id=\"no-conflicts\">No IP address is claimed by more than one MAC.</p>";
  for (const Conflict& c : conflicts)
    html += "<h2 class=\"mono\">" + Html(c.ip) + "</h2>" + PlainDeviceTable(c.devices);
  return Page("Conflicts", Section::kConflicts, html);
}

}  // namespace quillan::serve
