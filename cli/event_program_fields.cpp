#include "event_program_fields.h"

#include <cctype>
#include <map>
#include <string>

#include "inventory_lines.h"
#include "output_buffer.h"

namespace quillan::cli {
namespace {

// The arguments, in the order programs were written for; a field declared
// later is a variable only.
constexpr const char* kArguments[] = {"event",  "mac",    "model",       "ip",
                                      "old_ip", "adapter", "time",       "sensor",
                                      "old_adapter", "other_mac"};

std::string VariableName(const char* field) {
  std::string name = "QUILLAN_";
  for (const char* c = field; *c != '\0'; ++c)
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return name;
}

}  // namespace

// Every field the event row declares for output is a QUILLAN_* variable. A
// field an event does not have is empty, so that a variable of that name in
// the watcher's environment never reaches the program as if it were the
// event's.
ProgramRun EventProgramRun(const inventory::EventRow& event) {
  ProgramRun run;
  std::map<std::string, std::string> byName;
  for (const inventory::OutputValue& v : inventory::OutputValues(event)) {
    std::string text = OutputValueText(v);
    run.environment.push_back(VariableName(v.field->name) + "=" + text);
    byName.emplace(v.field->name, std::move(text));
  }
  for (const char* name : kArguments) run.arguments.push_back(byName.at(name));
  {
    OutputBuffer line(run.input);
    WriteEventLine(line, event, RowFormat::kJson);
  }
  return run;
}

}  // namespace quillan::cli
