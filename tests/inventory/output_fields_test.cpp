// The rows' output fields, which every reader writes alike: each shows a
// stored column of its row (or the one value handed beside it), under a
// name of its own and in a text place of its own; their values say what is
// missing as none.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "row_declaration.h"

namespace quillan::inventory {
namespace {

template <typename Row>
void ExpectWholeDeclaration(const Table<Row>& table) {
  SCOPED_TRACE(table.what);
  ASSERT_FALSE(table.output.empty());
  std::set<std::string> names, columns;
  std::set<int> places;
  int besides = 0;
  for (const OutputField& f : table.output) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(names.insert(f.name).second) << "named twice";
    EXPECT_NE(std::string(), f.help);
    if (f.textAt >= 0) EXPECT_TRUE(places.insert(f.textAt).second) << "a text place taken twice";
    if (f.column == nullptr) {
      ++besides;
      continue;
    }
    EXPECT_TRUE(columns.insert(f.column).second) << "a column shown twice";
    bool stored = false;
    for (const Field<Row>& c : table.fields) stored = stored || std::string(c.name) == f.column;
    EXPECT_TRUE(stored) << f.column << " is no stored column";
  }
  EXPECT_LE(besides, 1);
  // The text line has no gaps.
  if (!places.empty()) EXPECT_EQ(static_cast<int>(places.size()) - 1, *places.rbegin());
}

TEST(OutputFields, EachShowsAStoredColumnUnderANameAndTextPlaceOfItsOwn) {
  ExpectWholeDeclaration(DeviceTable());
  ExpectWholeDeclaration(EventTable());
}

// A value as its reader sees it: "none", the text, "#N" for a number, "@N"
// for a time.
std::string Shown(const OutputValue& v) {
  if (!v.value) return "none";
  if (const auto* text = std::get_if<std::string>(&*v.value)) return *text;
  const std::string n = std::to_string(std::get<std::int64_t>(*v.value));
  return (v.kind == OutputValue::Kind::kTime ? "@" : "#") + n;
}

std::vector<std::string> AllShown(const std::vector<OutputValue>& values) {
  std::vector<std::string> out;
  for (const OutputValue& v : values) out.push_back(std::string(v.field->name) + "=" + Shown(v));
  return out;
}

TEST(OutputFields, ValuesInTheDeclaredOrderWithWhatIsMissingAsNone) {
  const EventRow plain{7, "s1", EventKind::kNew, 1000, "02:5C:B1:12:34:56", "RG73", "10.0.0.7",
                       "", "eth0", ""};
  EventRow gone = plain;
  gone.kind = EventKind::kGone;
  gone.silentSince = 900;
  gone.otherMac = "02:5C:B1:00:00:01";
  gone.vlan = 40;
  const struct {
    const char* what;
    EventRow event;
    std::vector<std::string> shown;
  } events[] = {
      {"nothing old, untagged",
       plain,
       {"event=new", "mac=02:5C:B1:12:34:56", "model=RG73", "ip=10.0.0.7", "old_ip=none",
        "adapter=eth0", "old_adapter=none", "time=@1000", "sensor=s1", "sequence=#7",
        "other_mac=none", "silent_since=none", "vlan=none"}},
      {"silent since, another MAC, a VLAN",
       gone,
       {"event=gone", "mac=02:5C:B1:12:34:56", "model=RG73", "ip=10.0.0.7", "old_ip=none",
        "adapter=eth0", "old_adapter=none", "time=@1000", "sensor=s1", "sequence=#7",
        "other_mac=02:5C:B1:00:00:01", "silent_since=@900", "vlan=#40"}},
  };
  for (const auto& c : events) EXPECT_EQ(c.shown, AllShown(OutputValues(c.event))) << c.what;

  // A device heard over IPv6 alone: its empty IP is a text still; its
  // addresses link-local first, whatever order they come in.
  DeviceRow device{"s1", "02:5C:B1:12:34:56", "RG73", "", "eth0", 100, 200,
                   DeviceState::kGone, 0};
  const std::vector<Ipv6AddressRow> addresses = {
      {"s1", device.mac, "2001:db8::7", Ipv6Scope::kGlobal, 100, 200},
      {"s1", device.mac, "fe80::7", Ipv6Scope::kLinkLocal, 100, 200}};
  EXPECT_EQ((std::vector<std::string>{"mac=02:5C:B1:12:34:56", "model=RG73", "ip=", "adapter=eth0",
                                      "first_seen=@100", "last_seen=@200", "sensor=s1",
                                      "state=gone", "changes=#0", "vlan=none",
                                      "ipv6=fe80::7 2001:db8::7"}),
            AllShown(OutputValues(device, addresses)));
  EXPECT_EQ("ipv6=none", AllShown(OutputValues(device, {})).back());
}

}  // namespace
}  // namespace quillan::inventory
