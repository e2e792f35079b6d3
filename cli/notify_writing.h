// How the notifier writes events: with the front end's own event JSON (the
// line of `quillan events --json`), time texts and JSON strings.
#pragma once

#include <vector>

#include "channel.h"
#include "delivery_state.h"
#include "output_buffer.h"

namespace quillan::cli {

notify::EventWriting FrontEndWriting();

// A text line per channel: `first` (when given), the channel, deliveries
// waiting, given up and made, and the last one's time ("-": none yet).
void WriteChannelLines(OutputBuffer& out, const std::vector<notify::DeliveryCounts>& channels,
                       const char* first = nullptr);

}  // namespace quillan::cli
