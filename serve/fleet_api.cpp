#include "fleet_api.h"

#include <functional>
#include <memory>

#include "fleet_json.h"
#include "fleet_metrics.h"
#include "fleet_cursor.h"
#include "fleet_request.h"
#include "server_log.h"
#include "web_text.h"

namespace quillan::serve {
namespace {

constexpr char kJson[] = "application/json";


// A store that cannot answer is the server's fault (or, while it cannot be
// reached, a service away for now); a cursor that is not ours is the
// client's.
WebResponse Failed(const std::string& error) {
  if (error == kBadCursorError) return ApiError(400, error);
  const StoreFaultAnswer fault = StoreFault(error);
  return ApiError(fault.status, fault.words);
}

}  // namespace

WebResponse ApiError(int status, const std::string& message) {
  return {status, kJson, "{\"error\":" + JsonString(message) + "}\n"};
}

WebResponse TextFailed(const std::string& error) {
  if (error == kBadCursorError) return TextResponse(400, error);
  const StoreFaultAnswer fault = StoreFault(error);
  return TextResponse(fault.status, fault.words);
}

namespace {

// A device of a page with its IPv6 addresses.
const std::vector<inventory::Ipv6AddressRow>& Ipv6Of(const DevicePage& page, const Device& d) {
  static const std::vector<inventory::Ipv6AddressRow> kNone;
  const auto found = page.ipv6.find({d.sensor, d.mac});
  return found == page.ipv6.end() ? kNone : found->second;
}

std::string CursorJson(const std::string& cursor) {
  return cursor.empty() ? "null" : JsonString(cursor);
}

bool ExportFormat(const WebRequest& request, bool& csv) {
  const std::string format = request.Param("format");
  csv = format == "csv";
  return csv || format == "json";
}

}  // namespace

WebResponse ApiDevices(FleetView& view, const WebRequest& request, RenderedPages& rendered) {
  DeviceQuery query;
  std::string error;
  if (!ReadDeviceQuery(request, query, error)) return ApiError(400, error);
  Shared<DevicePage> page;
  if (!view.Devices(query, page, error)) return Failed(error);
  return rendered.Get("/api/v1/devices" + DeviceQueryText(query) + "\n" + query.after, {page}, [&] {
    return WebResponse{200, kJson,
                       "{\"devices\":" +
                           JsonArray(page->devices,
                                     [&](const Device& d) { return DeviceJson(d, Ipv6Of(*page, d)); }) + ",\"matching\":" +
                           std::to_string(page->matching) + ",\"matching_at_least\":" +
                           (page->matchingAtLeast ? "true" : "false") +
                           ",\"next\":" + CursorJson(page->next) + "}\n"};
  });
}

WebResponse ApiDevice(FleetView& view, const std::string& text) {
  const auto mac = ReadMac(text);
  if (!mac) return ApiError(404, "not a MAC address: " + text);
  DeviceHistory history;
  std::string error;
  if (!view.DeviceByMac(*mac, history, error))
    return error.empty() ? ApiError(404, "no sensor knows " + *mac) : Failed(error);
  return {200, kJson, HistoryJson(history) + "\n"};
}

WebResponse ApiEvents(FleetView& view, const WebRequest& request) {
  EventQuery query;
  std::string error;
  if (!ReadEventQuery(request, query, error)) return ApiError(400, error);
  EventPage page;
  if (!view.Events(query, page, error)) return Failed(error);
  return {200, kJson,
          "{\"events\":" + JsonArray(page.events, EventJson) + ",\"next\":" + CursorJson(page.next) +
              ",\"newest\":" + CursorJson(page.newest) + "}\n"};
}

WebResponse ApiSensors(FleetView& view) {
  std::vector<Sensor> sensors;
  std::string error;
  if (!view.Sensors(sensors, error)) return Failed(error);
  return {200, kJson, "{\"sensors\":" + JsonArray(sensors, SensorJson) + "}\n"};
}

// An inventory that does not answer is a figure of its own (quillan_store_up
// 0), not a failed scrape: an alert can then say what is wrong.
WebResponse Metrics(FleetView& view, Millis now) {
  FleetFigures figures;
  figures.now = now;
  std::string error;
  figures.storeUp = view.Counts(figures.counts, error) && view.Sensors(figures.sensors, error) &&
                    view.Problems(figures.problems, error);
  if (figures.storeUp) view.Notifier(figures.notifier);
  return {200, "text/plain; version=0.0.4; charset=utf-8", MetricsText(figures)};
}

// An export a page at a time: the first here, so that a fault of the store
// or of the cursor is still an answer of its own, the rest as the client
// takes it. `page` appends a page's lines and moves the query's cursor.
template <typename Query>
WebResponse Paged(std::shared_ptr<Query> query, bool csv, std::string header,
                  std::function<bool(Query&, std::string&, std::string&)> page) {
  query->limit = kMaxPageRows;
  WebResponse out{200, csv ? "text/csv; charset=utf-8" : "application/x-ndjson",
                  csv ? std::move(header) : ""};
  std::string error;
  if (!page(*query, out.body, error)) return TextFailed(error);
  if (!query->after.empty())
    out.rest = [query, page](std::string& piece, std::string& fault) {
      return !query->after.empty() && page(*query, piece, fault);
    };
  return out;
}

WebResponse ExportDevices(FleetView& view, const WebRequest& request) {
  bool csv = false;
  if (!ExportFormat(request, csv)) return TextResponse(400, "format must be csv or json");
  auto query = std::make_shared<DeviceQuery>();
  std::string error;
  if (!ReadDeviceQuery(request, *query, error)) return TextResponse(400, error);
  return Paged<DeviceQuery>(query, csv, DeviceCsvHeader(),
                            [&view, csv](DeviceQuery& q, std::string& out, std::string& fault) {
    Shared<DevicePage> rows;
    if (!view.Devices(q, rows, fault)) return false;
    for (const Device& d : rows->devices)
      out += csv ? DeviceCsv(d, Ipv6Of(*rows, d)) : DeviceJson(d, Ipv6Of(*rows, d)) + "\n";
    q.after = rows->next;
    return true;
  });
}

WebResponse ExportEvents(FleetView& view, const WebRequest& request) {
  bool csv = false;
  if (!ExportFormat(request, csv)) return TextResponse(400, "format must be csv or json");
  auto query = std::make_shared<EventQuery>();
  std::string error;
  if (!ReadEventQuery(request, *query, error)) return TextResponse(400, error);
  query->newerThan.reset();
  return Paged<EventQuery>(query, csv, EventCsvHeader(),
                           [&view, csv](EventQuery& q, std::string& out, std::string& fault) {
    EventPage rows;
    if (!view.Events(q, rows, fault)) return false;
    for (const Event& e : rows.events) out += csv ? EventCsv(e) : EventJson(e) + "\n";
    q.after = rows.next;
    return true;
  });
}

}  // namespace quillan::serve
