// The frame of every page: head, navigation, the page's own part. Pages
// load only the program's own style sheet and script (no inline script, no
// inline style), and every text in them has gone through Html().
#pragma once

#include <string>

#include "web_exchange.h"

namespace quillan::serve {

enum class Section { kOverview, kDevices, kEvents, kConflicts, kNone };

// A whole page around `main`, which is HTML already escaped. `stream`: the
// live events the page follows (its parts marked data-live are taken anew
// from the server after each), empty for none.
WebResponse Page(const std::string& title, Section section, const std::string& main,
                 const std::string& stream = "");

// A page that says what went wrong with the request or the store.
WebResponse ErrorPage(int status, const std::string& message);

}  // namespace quillan::serve
