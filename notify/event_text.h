// Events as people read them in a phone's notification or a mail: a title
// that says what happened, and a line per device.
#pragma once

#include <string>
#include <vector>

#include "channel.h"

namespace quillan::notify {

// "gone: VB85LT 02:5C:B1:44:02:00 at berlin", or for several
// "5 changes at berlin: 3 new, 2 gone"; "sensor berlin: silent".
std::string RollupTitle(const Rollup& rollup);
// A line per event: kind, MAC, model, IP, adapter, sensor, time, and what
// the event adds (the old IP or adapter, the other MAC); a line per sensor
// whose health changed.
std::string RollupBody(const Rollup& rollup, const EventWriting& writing);
// Worth waking someone for: a device gone, an address taken twice, a
// sensor that no longer listens.
bool Urgent(const Rollup& rollup);

}  // namespace quillan::notify
