// `sensors`: each sensor's latest heartbeat and the state it tells, from an
// inventory (a file or a database) or from a watcher's spool, which holds its
// sensor's heartbeats while the database is away or refuses it.
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "commands.h"
#include "inventory_lines.h"
#include "inventory_store.h"
#include "json_text.h"
#include "messages.h"
#include "notifier_health.h"
#include "notify_writing.h"
#include "postgres_connection.h"
#include "sensor_health.h"
#include "spool.h"
#include "time_input.h"

namespace quillan::cli {
namespace {

using inventory::HealthValue;

// The notifier's field after the heartbeat's: the events of the sensor
// stored and not yet taken by a notifier working on the inventory.
constexpr const char* kNotifyBacklog = "notify_backlog";

// The names of the CSV header: the JSON's.
void WriteHeader(OutputBuffer& out) {
  std::vector<const char*> names;
  for (const HealthValue& v : inventory::HealthValues({}, 0)) names.push_back(v.name);
  names.push_back(kNotifyBacklog);
  WriteFieldsLine(out, names.data(), names.size(), RowFormat::kCsv);
}

// Names separated by single spaces in the text and CSV.
std::string ValueText(const HealthValue& v) {
  if (!v.value) return "";
  if (const auto* text = std::get_if<std::string>(&*v.value)) return *text;
  if (const auto* names = std::get_if<std::vector<std::string>>(&*v.value)) {
    std::string out;
    for (const std::string& name : *names) {
      if (!out.empty()) out += ' ';
      out += name;
    }
    return out;
  }
  const std::int64_t n = std::get<std::int64_t>(*v.value);
  return v.kind == HealthValue::Kind::kTime ? EventTimeText(n) : std::to_string(n);
}

void WriteSensor(OutputBuffer& out, const inventory::HeartbeatRow& beat, inventory::Millis now,
                 const std::optional<notify::NotifierHealth>& notifier, RowFormat format) {
  std::vector<HealthValue> values = inventory::HealthValues(beat, now);
  HealthValue backlog{kNotifyBacklog, HealthValue::Kind::kNumber, std::nullopt};
  if (notifier) {
    const auto found = notifier->backlog.find(beat.sensor);
    backlog.value = found == notifier->backlog.end() ? 0 : found->second;
  }
  values.push_back(backlog);
  std::vector<std::string> texts;
  for (const HealthValue& v : values) texts.push_back(ValueText(v));
  if (format == RowFormat::kJson) {
    out.Put('{');
    for (std::size_t i = 0; i < values.size(); ++i) {
      const char* text = values[i].value ? texts[i].c_str() : nullptr;
      if (const auto* names = values[i].value
                                  ? std::get_if<std::vector<std::string>>(&*values[i].value)
                                  : nullptr)
        AppendJsonStrings(out, values[i].name, *names, i == 0);
      else if (values[i].kind == HealthValue::Kind::kNumber)
        AppendJsonNumber(out, values[i].name, text != nullptr ? text : "", i == 0);
      else
        AppendJsonMember(out, values[i].name, text, i == 0);
    }
    out.Append("}\n", 2);
    return;
  }
  std::vector<const char*> fields;
  for (std::size_t i = 0; i < values.size(); ++i)
    fields.push_back(format == RowFormat::kText && texts[i].empty() ? "-" : texts[i].c_str());
  WriteFieldsLine(out, fields.data(), fields.size(), format);
}

// An inventory's heartbeats, or else, for a file that is a watcher's spool,
// the spool's; the inventory's refusal is the one said when neither opens.
// `notifier` is set when a notifier works on the inventory.
bool VisitHeartbeats(const std::string& db, const std::string& sensor,
                     std::optional<notify::NotifierHealth>& notifier,
                     const inventory::HeartbeatVisitor& visit, std::string& error) {
  std::unique_ptr<inventory::InventoryReader> store = inventory::OpenInventoryReader(db, error);
  if (store != nullptr) {
    std::string none;
    if (notify::NotifierHealth health; notify::ReadNotifierHealth(db, *store, health, none))
      notifier = std::move(health);
    return store->VisitHeartbeats(sensor, visit, error);
  }
  if (inventory::IsPostgresLocation(db)) return false;
  std::string spoolError;
  const auto only = [&](const inventory::HeartbeatRow& h) {
    return !sensor.empty() && h.sensor != sensor ? true : visit(h);
  };
  if (!inventory::ReadSpoolHeartbeats(db, only, spoolError)) return false;
  error.clear();
  return true;
}

}  // namespace

int RunSensors(const ReaderOptions& options) {
  const inventory::Millis now = text::NowMillis();
  OutputBuffer out(1);
  if (options.format == RowFormat::kCsv) WriteHeader(out);
  std::size_t listed = 0;
  std::string error;
  std::optional<notify::NotifierHealth> notifier;
  const bool read = VisitHeartbeats(options.db, options.sensor, notifier,
                                    [&](const inventory::HeartbeatRow& beat) {
                                      WriteSensor(out, beat, now, notifier, options.format);
                                      ++listed;
                                      return !out.Failed();
                                    },
                                    error);
  if (read && notifier && options.format == RowFormat::kText) {
    // The JSON and CSV stay one row per sensor; /metrics gives the
    // channels' figures to a program.
    WriteChannelLines(out, notifier->channels, "notifier");
  }
  out.Flush();
  if (!read) return Fail("cannot read the sensors' heartbeats in " + error);
  if (out.Failed() && out.Error() != EPIPE)
    return Fail("cannot write the output: " + ErrorText(out.Error()));
  if (listed == 0)
    PrintMessage(options.sensor.empty()
                     ? "no heartbeats here: no watcher of this version has written one yet"
                     : "no heartbeat of the sensor " + options.sensor + " here");
  return kExitOk;
}

}  // namespace quillan::cli
