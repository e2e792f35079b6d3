// /metrics over a real PostgreSQL inventory that goes away and comes back:
// the scrape still answers, quillan_store_up says 0 while the server is
// down, and 1 again once it is back, without restarting the view.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "fleet_api.h"
#include "postgres_server.h"
#include "postgres_store.h"
#include "reader_cases.h"
#include "store_fleet_view.h"

namespace quillan::serve {
namespace {

Millis Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool Has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

// The counts are shared for 5 s: the scrape is looked at until it says so.
bool ScrapeSaysWithin(FleetView& view, const std::string& line, std::chrono::seconds deadline,
                      std::string& last) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  do {
    const WebResponse page = Metrics(view, Now());
    last = "\n" + page.body;
    if (page.status == 200 && Has(last, line)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

TEST(StoreUpPostgres, TheDatabaseAwayIsAFigureAndItsReturnIsSeen) {
  test::PostgresServer server;
  setenv("PGPASSFILE", server.PassFile().c_str(), 1);
  std::string error;
  {
    auto writer = inventory::OpenPostgresStore(server.Uri(), inventory::StoreAccess::kWriter, error);
    ASSERT_NE(writer, nullptr) << error;
    ASSERT_TRUE(writer->Commit(inventory::test::SmallFleet(), error)) << error;
  }
  auto view = OpenStoreFleetView(server.Uri(), error);
  ASSERT_NE(view, nullptr) << error;
  const std::string gone =
      "quillan_device_problem{sensor=\"north\",mac=\"02:5C:B1:00:00:02\",ip=\"10.1.2.9\","
      "model=\"VB85LT\",state=\"gone\"} 1";
  std::string last;
  EXPECT_TRUE(ScrapeSaysWithin(*view, "quillan_store_up 1", std::chrono::seconds(1), last)) << last;
  EXPECT_TRUE(Has(last, gone)) << last;

  server.Stop();
  EXPECT_TRUE(ScrapeSaysWithin(*view, "quillan_store_up 0", std::chrono::seconds(30), last)) << last;
  EXPECT_EQ(std::string::npos, last.find("quillan_devices{")) << last;

  server.Start();
  EXPECT_TRUE(ScrapeSaysWithin(*view, "quillan_store_up 1", std::chrono::seconds(30), last)) << last;
  EXPECT_TRUE(Has(last, gone)) << last;
}

}  // namespace
}  // namespace quillan::serve
