// The readers' queries on a SQLite inventory: every filter, sort and page
// (reader_cases.h), refused input, and the plans that show the filters are
// answered by an index rather than by reading every row.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "reader_cases.h"
#include "sqlite_store.h"

namespace quillan::inventory {
namespace {

// Commits a small fleet to a new SQLite file for each test, then checks what readers get from it
// and how SQLite would answer their queries. Nothing but the file is shared between the fixture
// and a test, so tests open it again by path, as a reader, as a writer or as a bare sqlite3
// handle. The plan tests fill in a filter or a list query, turn it into SQL and look for index
// names in the text of EXPLAIN QUERY PLAN, two of them under two sets of planner statistics. One
// test needs no file and checks the parsers of networks and MAC prefixes.
class ReaderQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    // SQLite creates a missing database file but not a missing directory, so this comes before the
    // open.
    std::filesystem::create_directories(dir_);
    std::string error;
    auto writer = OpenInventoryStore(Path(), StoreAccess::kWriter, error);
    // A fatal failure here ends SetUp, and gtest then skips the test body but still runs TearDown.
    ASSERT_NE(nullptr, writer) << error;
    ASSERT_TRUE(writer->Commit(test::SmallFleet(), error)) << error;
  }
  // Removing the whole directory also takes the journal files SQLite may keep beside the database.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path() const { return dir_ + "/inventory.db"; }

  // SQLite's plan for `query`, its lines joined by '|'.
  std::string Plan(const SqlQuery& query) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // A bare connection does not know this function, and preparing SQL that calls it would fail.
    // EXPLAIN QUERY PLAN does not run the query itself, so the result does not matter; the name
    // and the count of three arguments do.
    sqlite3_create_function_v2(db, kSqliteIpInFunction, 3, SQLITE_UTF8, nullptr,
                               [](sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_int(c, 1); },
                               nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string plan;
    // The ASSERT macros cannot be used in a function that returns a value. When preparing fails,
    // the statement stays null, the loop over its rows ends at once and the plan comes back empty,
    // with the failure already recorded.
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + query.sql).c_str(), -1,
                                            &s, nullptr)) << sqlite3_errmsg(db);
    int n = 0;
    for (const Parameter& p : query.parameters) {
      // SQLite numbers parameters from 1, so the count goes up before the bind.
      ++n;
      if (const auto* v = std::get_if<std::int64_t>(&p)) sqlite3_bind_int64(s, n, *v);
      else sqlite3_bind_text(s, n, std::get<std::string>(p).c_str(), -1, SQLITE_TRANSIENT);
    }
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail of a step. Joining the steps lets a
    // caller search the whole plan with one find.
    while (sqlite3_step(s) == SQLITE_ROW)
      plan += std::string(plan.empty() ? "" : "|") +
              reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return plan;
  }

  // The process id keeps test processes that run at the same time apart. Tests within one process
  // reuse the name, which works because TearDown clears it after each.
  std::string dir_ = ::testing::TempDir() + "quillan-reader-" + std::to_string(getpid());
};

TEST_F(ReaderQueries, EveryFilterSortAndPageOnSqlite) {
  std::string error;
  auto reader = OpenInventoryReader(Path(), error);
  ASSERT_NE(nullptr, reader) << error;
  test::CheckEveryFilter(*reader);
}

TEST_F(ReaderQueries, CountsKeptByTheWriterMatchTheRowsAfterEveryKindOfWrite) {
  std::string error;
  // This one reader stays open through both writes below, so it also has to see what other
  // connections commit.
  auto reader = OpenInventoryReader(Path(), error);
  ASSERT_NE(nullptr, reader) << error;
  test::ExpectCountsMatchRows(*reader);
  {
    // The inner scope lets go of the writer before the counts are read again and before the
    // deletes by hand.
    auto writer = OpenInventoryStore(Path(), StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    ASSERT_TRUE(writer->Commit(test::SmallFleetChanges(), error)) << error;
  }
  test::ExpectCountsMatchRows(*reader);
  // A device and its events removed by hand (a cleanup in the sqlite3 shell).
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(Path().c_str(), &db));
  // No store code sees these deletes, so counts kept by a writer's own code would now be stale.
  // Both tables lose rows because devices and events are each counted.
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "DELETE FROM device WHERE mac = '02:5C:B1:00:00:02';"
                                        "DELETE FROM event WHERE mac = '02:5C:B1:00:00:02'",
                                    nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
  sqlite3_close(db);
  test::ExpectCountsMatchRows(*reader);
}

// The planner's statistics as a watcher that started on an empty file
// leaves them before it first looks (none), or as a look at 400 rows of
// each index left them on a fleet of 300,000: a state, a model or a sensor
// seemingly 401 devices.
void SetStatistics(const std::string& path, const char* rows) {
  // Deleting first makes each call replace what the last one set. The planner takes up statistics
  // when a connection loads the schema, which is why Plan, opening its own connection each time,
  // sees the new rows.
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  const std::string sql = std::string("DELETE FROM sqlite_stat1;") + rows;
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr))
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}
constexpr char kNoStatistics[] = "";
// The first number of a row is the size of the index, the next the average rows that share its
// first column, and so on. '339900 401 1 1' thus claims that one state picks 401 of 339,900
// devices, which makes a broad condition look narrow.
constexpr char kMisleadingStatistics[] =
    "INSERT INTO sqlite_stat1 VALUES"
    " ('device', 'device_by_state', '339900 401 1 1'), ('device', 'device_by_model', '252154 401 1 1'),"
    " ('device', 'device_by_sensor', '290605 401 1'), ('device', 'device', '202860 1 1'),"
    " ('device', 'device_by_last_seen', '280488 1 1 1'), ('device', 'device_by_ip', '285196 1 1 1'),"
    " ('event', 'event_by_arrival', '1000000 1'), ('event', 'event_by_sensor', '1000000 401 1 1'),"
    " ('event', 'event_by_kind', '1000000 401 1 1 1'), ('event', 'event', '1000000 401 1');";

TEST_F(ReaderQueries, APageFoundThroughATermUsesThatTermsIndexWhateverTheStatistics) {
  using T = FilterTerm;
  // With this sensor in the filter, the kUnwatched case expects the sensor's index although its
  // term is kState; the kGone case, without it, expects the state's own.
  const Unheard north{{"north"}, {}};
  const struct {
    // Two cases differ in nothing but through: sensor north with model RG73 has to use
    // device_by_sensor for kSensor and device_by_model for kModel. That shows the named term
    // decides, not the planner's guess.
    DeviceFilter filter;
    const char* index;  // in the plan of the page and of its count
  } cases[] = {
      {{.state = DeviceState::kOnline, .unheard = north, .search = "02:5C:B1:00:0A",
        .through = T::kSearch}, "MULTI-INDEX OR"},
      {{.state = DeviceState::kGone, .search = "RG1", .through = T::kState}, "device_by_state (state=?)"},
      {{.state = DeviceState::kUnwatched, .unheard = north, .search = "RG1", .through = T::kState},
       "device_by_sensor"},
      {{.sensor = "north", .model = "RG73", .vlan = kNoVlanId, .through = T::kSensor}, "device_by_sensor"},
      {{.sensor = "north", .model = "RG73", .vlan = kNoVlanId, .through = T::kModel}, "device_by_model (model=?)"},
      {{.state = DeviceState::kOnline, .network = ParseIpv4Network("10.1.2.0/24"), .through = T::kNetwork},
       "device_by_ip (ip>? AND ip<?)"},
      {{.state = DeviceState::kOnline, .macPrefix = "02:5C:B1", .vlan = 5, .through = T::kVlan},
       "device_by_vlan (vlan=?)"},
      {{.state = DeviceState::kOnline, .macPrefix = "02:5C:B1", .through = T::kMacPrefix},
       "PRIMARY KEY (mac>? AND mac<?)"},
  };
  for (const char* statistics : {kNoStatistics, kMisleadingStatistics}) {
    SetStatistics(Path(), statistics);
    for (const auto& c : cases) {
      // The second page of the newest first, its matches sorted.
      DeviceListQuery page;
      page.filter = c.filter;
      page.sort = DeviceSort::kAdapter;
      page.descending = true;
      page.sortMatches = true;
      // The key starts with a value of the sort column, an adapter here and the time "9000" as
      // text where the sort is by last seen; the MAC and the sensor follow.
      page.after = DeviceKey{"eth0", "02:5C:B1:00:00:02", "north"};
      page.limit = 101;
      // The page and its count are separate statements, so each is held to the index.
      for (const SqlQuery& q : {DeviceListSql(page, Dialect::kSqlite, kSqliteSchemaVersion),
                                CountSql(CountOf::kDevices, c.filter, Dialect::kSqlite,
                                         kSqliteSchemaVersion, 10000)}) {
        const std::string plan = Plan(q);
        EXPECT_NE(std::string::npos, plan.find(c.index)) << statistics << "\n" << q.sql << "\n" << plan;
        // SQLite also writes SCAN for a walk over a whole index, as in "SCAN device USING INDEX",
        // so this refuses that as well as a read of the table.
        EXPECT_EQ(std::string::npos, plan.find("SCAN device")) << q.sql << "\n" << plan;
      }
    }
  }
}

TEST_F(ReaderQueries, AnEventsPageUsesTheIndexItsConditionsNameWhateverTheStatistics) {
  // An empty sensor or MAC stands for no condition on it, as the case with neither shows by
  // expecting a walk of event_by_time.
  const auto page = [](const char* sensor, const char* mac, std::optional<EventKind> kind) {
    EventListQuery q;
    q.sensor = sensor;
    q.mac = mac;
    q.kind = kind;
    q.newestFirst = true;
    q.arrivedBy = 1000;  // a first page: what was received up to the last number read
    q.limit = 101;
    return q;
  };
  // This query and the next ask for what came after a number, so both clear the upper bound that
  // page sets. One goes by arrival over all that arrived, the other by the sensor's own sequence,
  // which the primary key already orders.
  EventListQuery live = page("south", "", EventKind::kNew);
  live.byArrival = true;
  live.arrivedBy.reset();
  live.afterArrival = 7;
  EventListQuery followed = page("south", "", EventKind::kNew);
  followed.arrivedBy.reset();
  followed.afterSequence = 3;
  const struct {
    EventListQuery query;
    const char* index;
  } cases[] = {
      {page("south", "", EventKind::kNew), "event_by_kind (kind=?)"},
      {page("south", "02:5C:B1:00:00:02", EventKind::kNew), "event_by_mac (mac=?)"},
      {page("south", "", std::nullopt), "event_by_sensor (sensor=?)"},
      {page("", "", std::nullopt), "SCAN event USING INDEX event_by_time"},
      {live, "event_by_arrival (arrival>?)"},
      {followed, "PRIMARY KEY (sensor=? AND sequence>?)"},
  };
  for (const char* statistics : {kNoStatistics, kMisleadingStatistics}) {
    SetStatistics(Path(), statistics);
    for (const auto& c : cases) {
      const SqlQuery q = EventListSql(c.query, Dialect::kSqlite, kSqliteSchemaVersion);
      const std::string plan = Plan(q);
      EXPECT_NE(std::string::npos, plan.find(c.index)) << statistics << "\n" << q.sql << "\n" << plan;
      // TEMP B-TREE means SQLite sorts, and so reads every match before it can give the first row.
      // SCAN is not refused here, because the unfiltered page rightly walks event_by_time and
      // stops at its limit.
      EXPECT_EQ(std::string::npos, plan.find("TEMP B-TREE")) << q.sql << "\n" << plan;
    }
  }
}

TEST_F(ReaderQueries, FiltersAndPagesWalkAnIndexNotTheTable) {
  SetStatistics(Path(), kNoStatistics);
  DeviceListQuery bySearch;
  bySearch.filter.search = "rg";
  bySearch.limit = 50;
  DeviceListQuery byNetwork;
  byNetwork.filter.network = ParseIpv4Network("10.1.2.0/24");
  DeviceListQuery byLastSeenPage;
  byLastSeenPage.sort = DeviceSort::kLastSeen;
  byLastSeenPage.descending = true;
  byLastSeenPage.after = DeviceKey{"9000", "02:5C:B1:00:00:02", "north"};
  byLastSeenPage.limit = 50;
  DeviceListQuery byState;
  byState.filter.state = DeviceState::kGone;
  DeviceListQuery byMac;
  byMac.filter.macPrefix = "02:5C";
  DeviceListQuery notSeen;
  notSeen.filter.notSeenSince = 7000;
  notSeen.sort = DeviceSort::kLastSeen;
  EventListQuery kindNewest;
  kindNewest.kind = EventKind::kGone;
  kindNewest.newestFirst = true;
  EventListQuery sensorPage;
  sensorPage.sensor = "south";
  // The cursor is a time, a sensor and a sequence, and its sensor is the one filtered on.
  sensorPage.after = EventKey{7000, "south", 3};
  EventListQuery bySequence;
  bySequence.sensor = "south";
  bySequence.afterSequence = 3;
  bySequence.limit = 100;
  // Filters: the rows come from an index's range, never a walk of the table
  // (a sorted page may still sort what the range gave).
  const SqlQuery filtered[] = {
      DeviceListSql(byNetwork, Dialect::kSqlite, kSqliteSchemaVersion),
      DeviceListSql(byState, Dialect::kSqlite, kSqliteSchemaVersion),
      DeviceListSql(byMac, Dialect::kSqlite, kSqliteSchemaVersion),
      DeviceListSql(notSeen, Dialect::kSqlite, kSqliteSchemaVersion),
      CountSql(CountOf::kDevices, bySearch.filter, Dialect::kSqlite, kSqliteSchemaVersion, 100),
  };
  for (const SqlQuery& q : filtered) {
    const std::string plan = Plan(q);
    EXPECT_EQ(std::string::npos, plan.find("SCAN device")) << q.sql << "\n" << plan;
  }
  // Pages: a walk down one index from the cursor, in the index's order.
  const SqlQuery pages[] = {
      DeviceListSql(byLastSeenPage, Dialect::kSqlite, kSqliteSchemaVersion),
      EventListSql(kindNewest, Dialect::kSqlite, kSqliteSchemaVersion),
      EventListSql(sensorPage, Dialect::kSqlite, kSqliteSchemaVersion),
      EventListSql(bySequence, Dialect::kSqlite, kSqliteSchemaVersion),
  };
  // Refusing SCAN even over an index means each page has to search into a range: from its cursor,
  // within its kind or after its sequence.
  for (const SqlQuery& q : pages) {
    const std::string plan = Plan(q);
    EXPECT_EQ(std::string::npos, plan.find("SCAN event")) << q.sql << "\n" << plan;
    EXPECT_EQ(std::string::npos, plan.find("SCAN device")) << q.sql << "\n" << plan;
    EXPECT_EQ(std::string::npos, plan.find("TEMP B-TREE")) << q.sql << "\n" << plan;
  }
}

TEST(ReaderInput, NetworksAndMacPrefixesAreReadStrictly) {
  const struct {
    const char* text;
    bool network;
  } networks[] = {{"10.0.0.0/8", true},  {"10.1.2.3", true},   {"0.0.0.0/0", true},
                  {"10.1.2.3/24", false}, {"10.0.0.0/33", false}, {"10.0.0.0/", false},
                  {"10.0.0.0/08", false}, {"10.0.0/8", false},  {"", false}, {"a.b.c.d", false}};
  for (const auto& c : networks)
    EXPECT_EQ(c.network, ParseIpv4Network(c.text).has_value()) << c.text;
  // Accepted text comes back in upper case with colons. It has to be whole two-digit bytes with
  // one kind of separator throughout, and seven bytes are refused because a MAC has six.
  const struct {
    const char* text;
    const char* prefix;  // null: refused
  } macs[] = {{"02:5c:b1", "02:5C:B1"}, {"02-5C-B1-00", "02:5C:B1:00"}, {"0A", "0A"},
              {"02:5", nullptr}, {"02:5c:", nullptr}, {"02-5c:b1", nullptr},
              {"025cb1", nullptr}, {"", nullptr}, {"02:5C:B1:12:34:56:78", nullptr},
              {"zz", nullptr}};
  for (const auto& c : macs) {
    const auto prefix = ParseMacPrefix(c.text);
    EXPECT_EQ(c.prefix != nullptr, prefix.has_value()) << c.text;
    if (prefix && c.prefix) EXPECT_EQ(c.prefix, *prefix);
  }
}

}  // namespace
}  // namespace quillan::inventory
