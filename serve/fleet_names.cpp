// The words of the sortable columns, as URLs and JSON spell them (the
// states' words are the inventory's own).
#include <array>
#include <utility>

#include "fleet_view.h"

namespace quillan::serve {
namespace {

constexpr std::array<std::pair<DeviceColumn, const char*>, 8> kColumns{{
    {DeviceColumn::kMac, "mac"},
    {DeviceColumn::kModel, "model"},
    {DeviceColumn::kIp, "ip"},
    {DeviceColumn::kState, "state"},
    {DeviceColumn::kSensor, "sensor"},
    {DeviceColumn::kAdapter, "adapter"},
    {DeviceColumn::kFirstSeen, "first_seen"},
    {DeviceColumn::kLastSeen, "last_seen"},
}};

template <typename Table, typename Key>
const char* NameOf(const Table& table, Key key) {
  for (const auto& [k, name] : table)
    if (k == key) return name;
  return "?";
}

template <typename Key, typename Table>
std::optional<Key> KeyOf(const Table& table, const std::string& name) {
  for (const auto& [k, n] : table)
    if (name == n) return k;
  return std::nullopt;
}

}  // namespace

const char* ColumnName(DeviceColumn column) { return NameOf(kColumns, column); }
std::optional<DeviceColumn> ColumnFromName(const std::string& name) {
  return KeyOf<DeviceColumn>(kColumns, name);
}

}  // namespace quillan::serve
