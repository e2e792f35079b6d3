#include "event_program_fields.h"

#include <string>

#include "inventory_lines.h"
#include "output_buffer.h"

namespace quillan::cli {
namespace {

using inventory::EventRow;

std::string TimeOrEmpty(inventory::Millis time) { return time == 0 ? "" : EventTimeText(time); }

struct EventField {
  const char* variable;
  bool argument;  // also passed as the next argument
  std::string (*value)(const EventRow&);
};

// Arguments in their order: the first seven are those programs were written
// for, later ones only ever come after them. A field an event does not have
// is empty, so that a variable of that name in the watcher's environment
// never reaches the program as if it were the event's.
constexpr EventField kEventFields[] = {
    {"QUILLAN_EVENT", true, [](const EventRow& e) { return std::string(inventory::EventKindName(e.kind)); }},
    {"QUILLAN_MAC", true, [](const EventRow& e) { return e.mac; }},
    {"QUILLAN_MODEL", true, [](const EventRow& e) { return e.model; }},
    {"QUILLAN_IP", true, [](const EventRow& e) { return e.ip; }},
    {"QUILLAN_OLD_IP", true, [](const EventRow& e) { return e.oldIp; }},
    {"QUILLAN_ADAPTER", true, [](const EventRow& e) { return e.adapter; }},
    {"QUILLAN_TIME", true, [](const EventRow& e) { return EventTimeText(e.time); }},
    {"QUILLAN_SENSOR", true, [](const EventRow& e) { return e.sensor; }},
    {"QUILLAN_OLD_ADAPTER", true, [](const EventRow& e) { return e.oldAdapter; }},
    {"QUILLAN_OTHER_MAC", true, [](const EventRow& e) { return e.otherMac; }},
    {"QUILLAN_SILENT_SINCE", false, [](const EventRow& e) { return TimeOrEmpty(e.silentSince); }},
};

}  // namespace

ProgramRun EventProgramRun(const EventRow& event) {
  ProgramRun run;
  for (const EventField& field : kEventFields) {
    std::string value = field.value(event);
    run.environment.push_back(std::string(field.variable) + "=" + value);
    if (field.argument) run.arguments.push_back(std::move(value));
  }
  {
    OutputBuffer line(run.input);
    WriteEventLine(line, event, RowFormat::kJson);
  }
  return run;
}

}  // namespace quillan::cli
