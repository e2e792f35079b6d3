// A request's target ("/devices?q=02%3A5C&state=online") as the pages take
// it: the path and the parameters, percent-decoded, '+' a space in the
// query. Bytes are kept as they come (a NUL or a byte that is not UTF-8
// among them): judging them is the router's.
#pragma once

#include <string_view>

#include "web_exchange.h"

namespace quillan::serve {

WebRequest ParseRequestTarget(std::string_view target);

}  // namespace quillan::serve
