// What --exec gives a program about one event: the fields as arguments (in
// the order programs were written for) and as QUILLAN_* variables, and the
// event's JSON line, as `watch --json` prints it, on standard input.
#pragma once

#include "event_program.h"
#include "inventory_rows.h"

namespace quillan::cli {

ProgramRun EventProgramRun(const inventory::EventRow& event);

}  // namespace quillan::cli
