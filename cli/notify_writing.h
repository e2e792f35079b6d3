// How the notifier writes events: with the front end's own event JSON (the
// line of `quillan events --json`), time texts and JSON strings.
#pragma once

#include "channel.h"

namespace quillan::cli {

notify::EventWriting FrontEndWriting();

}  // namespace quillan::cli
