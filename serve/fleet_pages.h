// The server-rendered pages: overview, devices, one device, events,
// conflicts. Each reads the fleet through a FleetView and answers a whole
// page (or an error page naming the fault).
#pragma once

#include "fleet_view.h"
#include "web_exchange.h"

namespace quillan::serve {

WebResponse OverviewHtml(FleetView& view, Millis now);
WebResponse DevicesHtml(FleetView& view, const WebRequest& request);
WebResponse DeviceHtml(FleetView& view, const std::string& mac, Millis now);
WebResponse EventsHtml(FleetView& view, const WebRequest& request);
WebResponse ConflictsHtml(FleetView& view);

}  // namespace quillan::serve
