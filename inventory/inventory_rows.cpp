/*
 * One table serves both directions, so a name from EventKindName reads back through
 * EventKindFromName as the same kind.
 */
#include "inventory_rows.h"

#include <array>
#include <utility>

namespace quillan::inventory {
namespace {

constexpr std::array<std::pair<EventKind, const char*>, 4> kKindNames{{
    {EventKind::kNew, "new"},
    {EventKind::kIpChanged, "ip-changed"},
    {EventKind::kMoved, "moved"},
    {EventKind::kBack, "back"},
}};

}  // namespace

const char* EventKindName(EventKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  // Reached only by a kind with no row in kKindNames; "?" reads back as nullopt.
  return "?";
}

std::optional<EventKind> EventKindFromName(const std::string& name) {
  for (const auto& [k, n] : kKindNames)
    if (name == n) return k;
  return std::nullopt;
}

}  // namespace quillan::inventory
