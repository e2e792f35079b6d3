#include "inventory_lines.h"

#include <cstring>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "control_text.h"
#include "csv_field.h"
#include "row_declaration.h"
#include "json_text.h"
#include "time_text.h"

namespace quillan::cli {
namespace {

using inventory::DeviceRow;
using inventory::EventRow;

// Stored values may come from any writer of a shared inventory: escaped,
// they can neither add a line or a column nor drive a terminal.
void Separated(OutputBuffer& out, const char* const* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.Put('\t');
    AppendEscaped(out, fields[i]);
  }
  out.Put('\n');
}

void CsvLine(OutputBuffer& out, const char* const* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.Put(',');
    const std::string field = text::CsvField(fields[i]);
    out.Append(field.data(), field.size());
  }
  out.Put('\n');
}

}  // namespace

void WriteFieldsLine(OutputBuffer& out, const char* const* fields, std::size_t count,
                     RowFormat format) {
  if (format == RowFormat::kCsv) CsvLine(out, fields, count);
  else Separated(out, fields, count);
}

std::string EventTimeText(inventory::Millis time) { return text::TimeText(time); }

std::string OutputValueText(const inventory::OutputValue& v) {
  if (!v.value) return std::string();
  if (const auto* text = std::get_if<std::string>(&*v.value)) return *text;
  const std::int64_t n = std::get<std::int64_t>(*v.value);
  return v.kind == inventory::OutputValue::Kind::kTime ? EventTimeText(n) : std::to_string(n);
}

namespace {

using inventory::OutputValue;


// The row's values in the declared order (JSON, CSV) or in the text line's,
// the last `dropped` text columns left out.
void WriteValues(OutputBuffer& out, const std::vector<OutputValue>& values, RowFormat format,
                 std::size_t dropped = 0) {
  std::vector<std::string> texts(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) texts[i] = OutputValueText(values[i]);
  if (format == RowFormat::kJson) {
    out.Put('{');
    for (std::size_t i = 0; i < values.size(); ++i) {
      const char* name = values[i].field->name;
      if (values[i].value && values[i].kind == OutputValue::Kind::kNumber)
        AppendJsonNumber(out, name, texts[i].c_str(), i == 0);
      else
        AppendJsonMember(out, name, values[i].value ? texts[i].c_str() : nullptr, i == 0);
    }
    out.Append("}\n", 2);
    return;
  }
  std::vector<const char*> fields;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int textAt = values[i].field->textAt;
    const std::size_t at = format == RowFormat::kCsv ? i : static_cast<std::size_t>(textAt);
    if (format == RowFormat::kText && textAt < 0) continue;
    if (fields.size() <= at) fields.resize(at + 1);
    fields[at] = format == RowFormat::kText && !values[i].value ? "-" : texts[i].c_str();
  }
  if (format == RowFormat::kCsv) CsvLine(out, fields.data(), fields.size());
  else Separated(out, fields.data(), fields.size() - dropped);
}

void WriteHeader(OutputBuffer& out, std::span<const inventory::OutputField> declared) {
  std::vector<const char*> names;
  for (const inventory::OutputField& f : declared) names.push_back(f.name);
  CsvLine(out, names.data(), names.size());
}

}  // namespace

void WriteEventCsvHeader(OutputBuffer& out) { WriteHeader(out, inventory::EventTable().output); }

void WriteEventLine(OutputBuffer& out, const EventRow& e, RowFormat format, bool withSensor) {
  // The sensor is the text line's last column.
  WriteValues(out, inventory::OutputValues(e), format, withSensor ? 0 : 1);
}

void WriteDeviceCsvHeader(OutputBuffer& out) { WriteHeader(out, inventory::DeviceTable().output); }

void WriteDeviceLine(OutputBuffer& out, const DeviceRow& d, RowFormat format,
                     const std::vector<inventory::Ipv6AddressRow>& addresses) {
  WriteValues(out, inventory::OutputValues(d, addresses), format);
}

}  // namespace quillan::cli
