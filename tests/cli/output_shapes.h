// The shape of every command's JSON lines: the members each command prints,
// in order, and what kind of value each holds. The live test holds the
// program's output to it and the manual page's test the manual.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillan::test {

// kNames: an array of strings, [] for none.
enum class Kind { kText, kNumber, kTime, kTextOrNull, kNumberOrNull, kTimeOrNull, kNames };

using ShapeMembers = std::vector<std::pair<std::string, Kind>>;

// The command text includes an option where that option changes the members, so `read` and `read
// --devices` are separate entries. The members are a vector of pairs rather than a map because
// their order is part of the shape.
struct Shape {
  const char* command;
  ShapeMembers members;
};

// Shared by `scan` and `read --devices`, so a change here applies to both. For a file, adapter
// holds the capture's path; vlan is null for a device found in an untagged frame and a number such
// as 40 behind a tag.
inline const ShapeMembers kDeviceShape = {
    {"mac", Kind::kText},     {"model", Kind::kText},        {"ip", Kind::kText},
    {"vlan", Kind::kNumberOrNull}, {"adapter", Kind::kText}, {"first_seen", Kind::kTime}};
// Shared by `watch` and `events`. Members that may lack a value, such as old_ip, have an OrNull
// kind and keep their place in the order.
inline const ShapeMembers kEventShape = {
    {"event", Kind::kText},   {"mac", Kind::kText},          {"model", Kind::kText},
    {"ip", Kind::kText},      {"old_ip", Kind::kTextOrNull}, {"adapter", Kind::kText},
    {"old_adapter", Kind::kTextOrNull}, {"time", Kind::kTime}, {"sensor", Kind::kText},
    {"sequence", Kind::kNumber}, {"other_mac", Kind::kTextOrNull},
    {"silent_since", Kind::kTimeOrNull}, {"vlan", Kind::kNumberOrNull}};

// The two shared lists are copied in here during initialization, so they must stay defined above
// this table. For `read`, an ARP frame from a cooked capture shows why the OrNull kinds are
// needed: src_port, dst_mac and dst_port are all null, while number, protocol and captured_length
// still hold values.
inline const Shape kShapes[] = {
    {"scan", kDeviceShape},
    {"read --devices", kDeviceShape},
    {"read",
     {{"number", Kind::kNumber}, {"protocol", Kind::kText}, {"src_ip", Kind::kTextOrNull},
      {"src_mac", Kind::kTextOrNull}, {"src_port", Kind::kNumberOrNull},
      {"dst_ip", Kind::kTextOrNull}, {"dst_mac", Kind::kTextOrNull},
      {"dst_port", Kind::kNumberOrNull}, {"captured_length", Kind::kNumber}}},
    {"watch", kEventShape},
    {"events", kEventShape},
    {"inventory",
     {{"mac", Kind::kText}, {"model", Kind::kText}, {"ip", Kind::kText},
      {"adapter", Kind::kText}, {"first_seen", Kind::kTime}, {"last_seen", Kind::kTime},
      {"sensor", Kind::kText}, {"state", Kind::kText}, {"changes", Kind::kNumber},
      {"vlan", Kind::kNumberOrNull}, {"ipv6", Kind::kTextOrNull}}},
    {"history",
     {{"sensor", Kind::kText}, {"what", Kind::kText}, {"value", Kind::kTextOrNull},
      {"from", Kind::kTime}, {"to", Kind::kTimeOrNull}}},
    {"sensors",
     {{"sensor", Kind::kText}, {"state", Kind::kText}, {"time", Kind::kTime},
      {"started", Kind::kTime}, {"listening", Kind::kNames}, {"lost", Kind::kNames},
      {"frames", Kind::kNumber}, {"drops", Kind::kNumber}, {"events", Kind::kNumber},
      {"spool_backlog", Kind::kNumberOrNull}, {"database_away_since", Kind::kTimeOrNull},
      {"database_refusal", Kind::kTextOrNull}, {"no_carrier", Kind::kNames},
      {"notify_backlog", Kind::kNumberOrNull}}},
};

}  // namespace quillan::test
