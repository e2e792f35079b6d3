// How the inventory's rows are printed: by `watch` (events as they are
// committed), `inventory` and `events`.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "inventory_rows.h"
#include "row_declaration.h"
#include "output_buffer.h"

namespace quillan::cli {

enum class RowFormat { kText, kJson, kCsv };

// The fields declared for the row (row_declaration.cpp): JSON in their
// order, null for no value; CSV in the same order under the header line of
// their names, empty for no value; text in the text line's order,
// tab-separated, "-" for no value.
// `withSensor`: an event's text line ends with the sensor (as `events`
// prints it; `watch` leaves it out).
void WriteEventLine(OutputBuffer& out, const inventory::EventRow& event, RowFormat format,
                    bool withSensor = false);
void WriteEventCsvHeader(OutputBuffer& out);

// A device with its IPv6 addresses (`ipv6`: one text, link-local first;
// their times are `history`'s).
void WriteDeviceLine(OutputBuffer& out, const inventory::DeviceRow& device, RowFormat format,
                     const std::vector<inventory::Ipv6AddressRow>& addresses = {});
void WriteDeviceCsvHeader(OutputBuffer& out);

// One line of stored values: tab-separated with control characters escaped
// (kText), or comma-separated as RFC 4180 quotes them (kCsv).
void WriteFieldsLine(OutputBuffer& out, const char* const* fields, std::size_t count,
                     RowFormat format);

// An event's time as RFC 3339 UTC text.
std::string EventTimeText(inventory::Millis time);

// A declared field's value as text: a time in RFC 3339, a number's digits;
// empty for none.
std::string OutputValueText(const inventory::OutputValue& v);

}  // namespace quillan::cli
