// The JSON API under /api/v1/, the CSV and JSON exports of the pages'
// views, and /metrics.
#pragma once

#include "fleet_view.h"
#include "rendered_pages.h"
#include "web_exchange.h"

namespace quillan::serve {

// Reuses the answer made for the same page from `rendered`.
WebResponse ApiDevices(FleetView& view, const WebRequest& request, RenderedPages& rendered);
WebResponse ApiDevice(FleetView& view, const std::string& mac);
WebResponse ApiEvents(FleetView& view, const WebRequest& request);
WebResponse ApiSensors(FleetView& view);
WebResponse Metrics(FleetView& view, Millis now);

// Every device (or event) that the page's filters match, in its order, as
// CSV or as JSON lines (`format` "csv" or "json").
// An error as the API answers every error: {"error": "..."}.
WebResponse ApiError(int status, const std::string& message);
WebResponse ExportDevices(FleetView& view, const WebRequest& request);
// A store's failure as plain text: a cursor not of ours is the client's
// (400), anything else the server's (500, its cause in the log only).
WebResponse TextFailed(const std::string& error);
WebResponse ExportEvents(FleetView& view, const WebRequest& request);

}  // namespace quillan::serve
