// How the inventory's rows are printed: by `watch` (events as they are
// committed), `inventory` and `events`.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "inventory_rows.h"
#include "output_buffer.h"

namespace quillan::cli {

enum class RowFormat { kText, kJson, kCsv };

// Text: TIME EVENT MAC MODEL IP ADAPTER OLD-IP OLD-ADAPTER, tab-separated,
// "-" for an old value the event does not have. JSON: event, mac, model, ip,
// old_ip, adapter, old_adapter, time, sensor, sequence; null for an old
// value the event does not have.
// `withSensor`: the text form ends with the sensor (as `events` prints it).
// CSV: the JSON names, under WriteEventCsvHeader's line; empty for an old
// value the event does not have.
void WriteEventLine(OutputBuffer& out, const inventory::EventRow& event, RowFormat format,
                    bool withSensor = false);
void WriteEventCsvHeader(OutputBuffer& out);

// Text: MAC MODEL IP ADAPTER FIRST-SEEN LAST-SEEN SENSOR STATE CHANGES VLAN
// IPV6, tab-separated. JSON: mac, model, ip, adapter, first_seen,
// last_seen, sensor, state, changes, vlan, ipv6. CSV: the same columns
// under a header line (WriteDeviceCsvHeader). `ipv6` is the device's IPv6
// addresses in one text, link-local ones first, each followed by a space
// but the last ("-", null, empty: none); their times are `history`'s.
void WriteDeviceLine(OutputBuffer& out, const inventory::DeviceRow& device, RowFormat format,
                     const std::vector<inventory::Ipv6AddressRow>& addresses = {});
void WriteDeviceCsvHeader(OutputBuffer& out);

// One line of stored values: tab-separated with control characters escaped
// (kText), or comma-separated as RFC 4180 quotes them (kCsv).
void WriteFieldsLine(OutputBuffer& out, const char* const* fields, std::size_t count,
                     RowFormat format);

// An event's time as RFC 3339 UTC text.
std::string EventTimeText(inventory::Millis time);

}  // namespace quillan::cli
