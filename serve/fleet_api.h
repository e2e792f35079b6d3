// The JSON API under /api/v1/, the CSV and JSON exports of the pages'
// views, and /metrics.
#pragma once

#include "fleet_view.h"
#include "rendered_pages.h"
#include "web_exchange.h"

namespace quillan::serve {

// Reuses the answer made for the same page from `rendered`.
WebResponse ApiDevices(FleetView& view, const WebRequest& request, RenderedPages& rendered);
WebResponse ApiDevice(FleetView& view, const std::string& mac, Millis now);
WebResponse ApiEvents(FleetView& view, const WebRequest& request);
WebResponse ApiSensors(FleetView& view);
WebResponse Metrics(FleetView& view, Millis now);

// Every device (or event) that the page's filters match, in its order, as
// CSV or as JSON lines (`format` "csv" or "json").
WebResponse ExportDevices(FleetView& view, const WebRequest& request);
WebResponse ExportEvents(FleetView& view, const WebRequest& request);

}  // namespace quillan::serve
