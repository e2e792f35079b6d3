// A view's state in the URL: the device and event queries read from a
// request's parameters (so a view can be bookmarked and sent), and written
// back into links.
#pragma once

#include <string>

#include "fleet_view.h"
#include "web_exchange.h"

namespace quillan::serve {

inline constexpr std::size_t kMaxPageRows = 1000;

// False with `error` naming the parameter that is not valid.
bool ReadDeviceQuery(const WebRequest& request, DeviceQuery& out, std::string& error);
bool ReadEventQuery(const WebRequest& request, EventQuery& out, std::string& error);

// The query part ("?a=b&...", or empty) that gives `query` back; the
// cursor is left out (a link names the page it wants itself).
std::string DeviceQueryText(const DeviceQuery& query);
std::string EventQueryText(const EventQuery& query);

}  // namespace quillan::serve
