// The server-rendered pages: overview, devices, one device, events,
// conflicts. Each reads the fleet through a FleetView and answers a whole
// page (or an error page naming the fault).
#pragma once

#include "fleet_view.h"
#include "rendered_pages.h"
#include "web_exchange.h"

namespace quillan::serve {

WebResponse OverviewHtml(FleetView& view, Millis now);
// Reuses the page made for the same answers from `rendered`.
WebResponse DevicesHtml(FleetView& view, const WebRequest& request, RenderedPages& rendered);
WebResponse DeviceHtml(FleetView& view, const std::string& mac, Millis now);
WebResponse EventsHtml(FleetView& view, const WebRequest& request);
WebResponse ConflictsHtml(FleetView& view);

}  // namespace quillan::serve
