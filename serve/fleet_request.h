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
// A whole MAC address as a request gives it ("02:5c:b1:12:34:56", '-' or
// ':' between the bytes, any case), as the stores hold it; nullopt for
// anything else.
std::optional<std::string> ReadMac(const std::string& text);

std::string DeviceQueryText(const DeviceQuery& query);
std::string EventQueryText(const EventQuery& query);

}  // namespace quillan::serve
