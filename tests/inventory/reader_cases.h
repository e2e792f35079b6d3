// The readers' filters, once for every store: a small fleet written through
// the store's writer role, and a table of queries with what each must list.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "inventory_store.h"

namespace quillan::inventory::test {

inline InventoryChange SmallFleet() {
  InventoryChange c;
  auto device = [&](const char* sensor, const char* mac, const char* model, const char* ip,
                    Millis last, DeviceState state) {
    DeviceRow d{sensor, mac, model, ip, "eth0", 1000, last};
    d.state = state;
    c.devices.push_back(d);
  };
  device("north", "02:5C:B1:00:00:01", "RG73", "10.1.0.5", 5000, DeviceState::kOnline);
  device("north", "02:5C:B1:00:00:02", "VB85LT", "10.1.2.9", 9000, DeviceState::kGone);
  device("south", "02:5C:B2:00:00:03", "RG73", "10.1.2.200", 7000, DeviceState::kConflict);
  device("south", "0A:00:00:00:00:04", "rg150", "192.168.1.4", 3000, DeviceState::kFlapping);
  std::int64_t sequence = 0;
  for (const DeviceRow& d : std::vector<DeviceRow>(c.devices))
    c.events.push_back({++sequence, d.sensor, EventKind::kNew, d.lastSeen, d.mac, d.model, d.ip,
                        "", "eth0", ""});
  c.events.push_back({++sequence, "south", EventKind::kGone, 9500, "0A:00:00:00:00:04", "rg150",
                      "192.168.1.4", "", "eth0", ""});
  return c;
}

inline std::string Macs(InventoryReader& reader, const DeviceListQuery& q) {
  std::string out, error;
  EXPECT_TRUE(reader.ListDevices(q, [&](const DeviceRow& d) {
    out += (out.empty() ? "" : " ") + d.mac.substr(15);
    return true;
  }, error)) << error;
  return out;
}

// The same, a page of `page` at a time through the cursor, at most `pages`.
inline std::string PagedMacs(InventoryReader& reader, DeviceListQuery page, int pages) {
  std::string paged;
  for (int n = 0; n < pages; ++n) {
    std::string error;
    std::optional<DeviceKey> last;
    const bool read = reader.ListDevices(page, [&](const DeviceRow& d) {
      paged += (paged.empty() ? "" : " ") + d.mac.substr(15);
      last = KeyOf(d, page.sort);
      return true;
    }, error);
    EXPECT_TRUE(read) << error;
    if (!read || !last) break;
    page.after = last;
  }
  return paged;
}

inline std::string Sequences(InventoryReader& reader, const EventListQuery& q) {
  std::string out, error;
  EXPECT_TRUE(reader.ListEvents(q, [&](const EventRow& e) {
    out += (out.empty() ? "" : " ") + std::to_string(e.sequence);
    return true;
  }, error)) << error;
  return out;
}

inline void CheckEveryFilter(InventoryReader& reader) {
  const auto net = [](const char* text) { return ParseIpv4Network(text); };
  const struct {
    DeviceFilter filter;
    const char* macs;  // the last byte of each, in MAC order
  } devices[] = {
      {{}, "01 02 03 04"},
      {{.state = DeviceState::kGone}, "02"},
      {{.state = DeviceState::kFlapping}, "04"},
      {{.sensor = "south"}, "03 04"},
      {{.model = "RG73"}, "01 03"},
      {{.network = net("10.1.2.0/24")}, "02 03"},
      {{.network = net("10.1.0.0/23")}, "01"},
      {{.network = net("10.1.2.9")}, "02"},
      {{.network = net("0.0.0.0/0")}, "01 02 03 04"},
      {{.macPrefix = "02:5C:B1"}, "01 02"},
      {{.notSeenSince = 7000}, "01 04"},
      {{.seenSince = 7000}, "02 03"},
      {{.search = "rg"}, "01 03 04"},
      {{.search = "0a-00"}, "04"},
      {{.search = "10.1.2."}, "02 03"},
      {{.search = "' OR 1=1 --"}, ""},
      {{.sensor = "north", .model = "RG73"}, "01"},
      // By the state shown where no one listens: a stopped north, a south
      // whose eth0 is lost; gone stays gone.
      {{.state = DeviceState::kUnwatched, .unheard = {{"north"}, {}}}, "01"},
      {{.state = DeviceState::kOnline, .unheard = {{"north"}, {}}}, ""},
      {{.state = DeviceState::kGone, .unheard = {{"north"}, {}}}, "02"},
      {{.state = DeviceState::kUnwatched, .unheard = {{}, {{"south", "eth0"}}}}, "03 04"},
      {{.state = DeviceState::kConflict, .unheard = {{}, {{"south", "eth1"}}}}, "03"},
      {{.state = DeviceState::kFlapping, .unheard = {{"north"}, {{"south", "eth0"}}}}, ""},
      {{.state = DeviceState::kUnwatched}, ""},
  };
  for (const auto& c : devices) {
    DeviceListQuery q;
    q.filter = c.filter;
    EXPECT_EQ(c.macs, Macs(reader, q)) << c.filter.search << c.filter.model;
    std::vector<CountRow> count;
    std::string error;
    ASSERT_TRUE(reader.Count(CountOf::kDevices, c.filter, 0, count, error)) << error;
    ASSERT_EQ(1u, count.size());
    EXPECT_EQ((std::string(c.macs).size() + 1) / 3, count[0].count) << c.macs;
    // Found through any one of its terms' indexes, the others tested on
    // what it found: the same devices, counted the same, and sorted by
    // last seen a page of one at a time through the cursor, the same order;
    // each term alone leaves at least those.
    DeviceListQuery newest = q;
    newest.sort = DeviceSort::kLastSeen;
    newest.descending = true;
    const std::string order = Macs(reader, newest);
    for (const FilterTerm term : TermsOf(c.filter)) {
      const std::string why = c.macs + std::string(" through term ") +
                              std::to_string(static_cast<int>(term));
      DeviceListQuery through = q;
      through.filter.through = term;
      EXPECT_EQ(c.macs, Macs(reader, through)) << why;
      ASSERT_TRUE(reader.Count(CountOf::kDevices, through.filter, 0, count, error)) << error;
      EXPECT_EQ((std::string(c.macs).size() + 1) / 3, count[0].count) << why;
      ASSERT_TRUE(reader.Count(CountOf::kDevices, OnlyTerm(c.filter, term), 0, count, error))
          << error;
      EXPECT_LE((std::string(c.macs).size() + 1) / 3, count[0].count) << why;
      DeviceListQuery page = newest;
      page.filter.through = term;
      page.sortMatches = true;
      page.limit = 1;
      EXPECT_EQ(order, PagedMacs(reader, page, 5)) << why;
    }
  }

  // Every sort, both ways, paged two at a time, adds up to the whole order.
  for (int sort = 0; sort < 8; ++sort)
    for (bool descending : {false, true}) {
      DeviceListQuery all;
      all.sort = static_cast<DeviceSort>(sort);
      all.descending = descending;
      const std::string whole = Macs(reader, all);
      DeviceListQuery page = all;
      page.limit = 2;
      EXPECT_EQ(whole, PagedMacs(reader, page, 4)) << kDeviceSortColumns[sort] << descending;
    }

  // The two other plans give the same rows: sorting the matches gives the
  // whole filtered order; a walk of N gives the matches among the first N
  // of the order after the cursor, in order.
  const DeviceFilter filters[] = {{}, {.search = "rg"}, {.state = DeviceState::kGone},
                                  {.sensor = "south", .model = "rg150"}};
  for (int sort = 0; sort < 8; ++sort)
    for (bool descending : {false, true})
      for (const DeviceFilter& filter : filters) {
        DeviceListQuery plain;
        plain.sort = static_cast<DeviceSort>(sort);
        plain.descending = descending;
        std::vector<DeviceRow> order;
        std::string error;
        ASSERT_TRUE(reader.ListDevices(plain, [&](const DeviceRow& d) {
          order.push_back(d);
          return true;
        }, error)) << error;
        plain.filter = filter;
        DeviceListQuery sorted = plain;
        sorted.sortMatches = true;
        const std::string matches = Macs(reader, plain);
        const std::string why = std::string(kDeviceSortColumns[sort]) + (descending ? " desc " : " ") +
                                filter.search + filter.sensor;
        EXPECT_EQ(matches, Macs(reader, sorted)) << why;
        for (std::size_t from = 0; from < order.size(); ++from)
          for (std::size_t walk = 1; walk <= order.size(); ++walk) {
            DeviceListQuery walked = plain;
            walked.walkAtMost = walk;
            if (from > 0) walked.after = KeyOf(order[from - 1], walked.sort);
            std::string expected;
            for (std::size_t i = from; i < std::min(order.size(), from + walk); ++i) {
              const std::string mac = order[i].mac.substr(15);
              if (matches.find(mac) != std::string::npos)
                expected += (expected.empty() ? "" : " ") + mac;
            }
            EXPECT_EQ(expected, Macs(reader, walked)) << why << " from " << from << " walk " << walk;
          }
      }

  const struct {
    EventListQuery query;
    const char* sequences;
  } events[] = {
      {{}, "4 1 3 2 5"},
      {{.newestFirst = true}, "5 2 3 1 4"},
      {{.kind = EventKind::kGone}, "5"},
      {{.sensor = "north"}, "1 2"},
      {{.mac = "0A:00:00:00:00:04"}, "4 5"},
      {{.since = 7000}, "3 2 5"},
      {{.newestFirst = true, .after = EventKey{7000, "south", 3}, .limit = 2}, "1 4"},
      {{.after = EventKey{7000, "south", 3}}, "2 5"},
      // A sensor's events by their numbers, not their times (4 happened first).
      {{.sensor = "south", .afterSequence = 0}, "3 4 5"},
      {{.sensor = "south", .limit = 1, .afterSequence = 3}, "4"},
      {{.sensor = "south", .newestFirst = true, .limit = 1, .afterSequence = 0}, "5"},
      {{.sensor = "north", .afterSequence = 2}, ""},
      // In the order the store received them (one commit: as it held them).
      {{.byArrival = true}, "1 2 3 4 5"},
      {{.newestFirst = true, .limit = 1, .byArrival = true}, "5"},
      {{.sensor = "south", .byArrival = true, .afterArrival = 3}, "4 5"},
      {{.newestFirst = true, .arrivedBy = 2}, "2 1"},
  };
  for (const auto& c : events) EXPECT_EQ(c.sequences, Sequences(reader, c.query));

  std::vector<CountRow> byState;
  std::string error;
  ASSERT_TRUE(reader.Count(CountOf::kDevicesByState, {}, 0, byState, error)) << error;
  EXPECT_EQ(4u, byState.size());
  std::vector<CountRow> byKind;
  ASSERT_TRUE(reader.Count(CountOf::kEventsByKindAndSensor, {}, 0, byKind, error)) << error;
  std::uint64_t southNew = 0;
  for (const CountRow& r : byKind)
    if (r.group == "new south") southNew = r.count;
  EXPECT_EQ(2u, southNew);
}

// Later writes to SmallFleet: a device that changes state, one that changes
// model, one met again unchanged, a new one, one that changes into a group
// another just made, an event delivered twice and a new event; each way a
// count can move.
inline InventoryChange SmallFleetChanges() {
  InventoryChange c = SmallFleet();
  InventoryChange later;
  DeviceRow gone = c.devices[0];
  gone.state = DeviceState::kGone;
  DeviceRow renamed = c.devices[2];
  renamed.model = "VB85LT";
  DeviceRow added{"north", "02:5C:B1:00:00:05", "RG73", "10.1.0.7", "eth1", 9000, 9900};
  DeviceRow joins = c.devices[1];  // into (north, gone, RG73), which `gone` made
  joins.model = "RG73";
  later.devices = {gone, renamed, c.devices[3], added, joins};
  later.events = {c.events[0],
                  {6, "north", EventKind::kNew, 9900, added.mac, added.model, added.ip, "", "eth1", ""}};
  return later;
}

// The counts a reader gives (from schema 4 kept by the writers) are what
// the rows themselves say, group by group.
inline void ExpectCountsMatchRows(InventoryReader& reader) {
  std::map<std::string, std::uint64_t> byState, byModel, bySensor, byKindAndSensor;
  std::map<std::string, std::uint64_t> onlineBySensor, bySensorStateAndModel;
  std::uint64_t devices = 0;
  std::string error;
  ASSERT_TRUE(reader.ListDevices({}, [&](const DeviceRow& d) {
    ++devices;
    ++byState[DeviceStateName(d.state)];
    ++byModel[d.model];
    ++bySensor[d.sensor];
    ++bySensorStateAndModel[d.sensor + "\t" + DeviceStateName(d.state) + "\t" + d.model];
    if (d.state == DeviceState::kOnline) ++onlineBySensor[d.sensor];
    return true;
  }, error)) << error;
  ASSERT_TRUE(reader.ListEvents({}, [&](const EventRow& e) {
    ++byKindAndSensor[std::string(EventKindName(e.kind)) + " " + e.sensor];
    return true;
  }, error)) << error;
  const auto counted = [&](CountOf what, const DeviceFilter& filter = {}) {
    std::vector<CountRow> rows;
    EXPECT_TRUE(reader.Count(what, filter, 0, rows, error)) << error;
    std::map<std::string, std::uint64_t> out;
    for (const CountRow& r : rows) out[r.group] += r.count;
    return out;
  };
  EXPECT_EQ(byState, counted(CountOf::kDevicesByState));
  EXPECT_EQ(byModel, counted(CountOf::kDevicesByModel));
  EXPECT_EQ(bySensor, counted(CountOf::kDevicesBySensor));
  EXPECT_EQ(bySensorStateAndModel, counted(CountOf::kDevicesBySensorStateAndModel));
  EXPECT_EQ(byKindAndSensor, counted(CountOf::kEventsByKindAndSensor));
  EXPECT_EQ((std::map<std::string, std::uint64_t>{{"", devices}}), counted(CountOf::kDevices));
  EXPECT_EQ(onlineBySensor,
            counted(CountOf::kDevicesBySensor, {.state = DeviceState::kOnline}));
  // A count that stops: at most the limit, and all when fewer.
  for (const std::size_t atMost : {std::size_t{1}, std::size_t{1000}}) {
    std::vector<CountRow> rows;
    ASSERT_TRUE(reader.Count(CountOf::kDevices, {}, atMost, rows, error)) << error;
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(std::min<std::uint64_t>(devices, atMost), rows[0].count);
  }
}

}  // namespace quillan::inventory::test
