/*
 * Maps the enums of the rows to their words and back. Each enum has one table, searched from
 * either side by NameIn and ValueIn, so both directions agree. The words are also what stores
 * hold: changing one makes rows already written with it unknown.
 */
#include "inventory_rows.h"

#include <array>
#include <utility>

namespace quillan::inventory {
namespace {

// The count must equal the number of entries. A larger one would add pairs with a null name, which
// ValueIn would then compare as text. EventKindNames returns the words in this order.
constexpr std::array<std::pair<EventKind, const char*>, 9> kKindNames{{
    {EventKind::kNew, "new"},
    {EventKind::kIpChanged, "ip-changed"},
    {EventKind::kMoved, "moved"},
    {EventKind::kBack, "back"},
    {EventKind::kGone, "gone"},
    {EventKind::kIpConflict, "ip-conflict"},
    {EventKind::kFlapping, "flapping"},
    {EventKind::kIpConflictEnded, "ip-conflict-ended"},
    {EventKind::kFlappingEnded, "flapping-ended"},
}};

constexpr std::array<std::pair<DeviceState, const char*>, 5> kStateNames{{
    {DeviceState::kOnline, "online"},
    {DeviceState::kGone, "gone"},
    {DeviceState::kConflict, "conflict"},
    {DeviceState::kFlapping, "flapping"},
    {DeviceState::kUnwatched, "unwatched"},
}};

constexpr std::array<std::pair<Ipv6Scope, const char*>, 2> kScopeNames{{
    {Ipv6Scope::kLinkLocal, "link-local"},
    {Ipv6Scope::kGlobal, "global"},
}};

template <typename E, std::size_t N>
const char* NameIn(const std::array<std::pair<E, const char*>, N>& names, E value) {
  for (const auto& [v, name] : names)
    if (v == value) return name;
  // Reached by a value without an entry. No table holds "?", so ValueIn does not read it back.
  return "?";
}

// The match is exact, case included: "new" is found, "New" gives nullopt.
template <typename E, std::size_t N>
std::optional<E> ValueIn(const std::array<std::pair<E, const char*>, N>& names,
                         std::string_view name) {
  for (const auto& [v, n] : names)
    if (name == n) return v;
  return std::nullopt;
}

}  // namespace

const char* EventKindName(EventKind kind) { return NameIn(kKindNames, kind); }
std::optional<EventKind> EventKindFromName(std::string_view name) {
  return ValueIn(kKindNames, name);
}
std::vector<std::string> EventKindNames() {
  std::vector<std::string> out;
  for (const auto& [kind, name] : kKindNames) out.emplace_back(name);
  return out;
}
const char* DeviceStateName(DeviceState state) { return NameIn(kStateNames, state); }
std::optional<DeviceState> DeviceStateFromName(std::string_view name) {
  return ValueIn(kStateNames, name);
}

const char* Ipv6ScopeName(Ipv6Scope scope) { return NameIn(kScopeNames, scope); }
std::optional<Ipv6Scope> Ipv6ScopeFromName(std::string_view name) {
  return ValueIn(kScopeNames, name);
}

}  // namespace quillan::inventory
