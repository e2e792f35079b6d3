// Exports larger than a page of the store: the answer starts with the first
// page and the rest follows as the client takes it (chunked), every row
// once and in order, over the real server on the loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <sstream>
#include <thread>

#include "fleet_api.h"
#include "fleet_request.h"
#include "in_process_server.h"
#include "inventory_store.h"
#include "scratch_dir.h"
#include "store_fleet_view.h"

namespace quillan::serve {
namespace {

namespace inv = quillan::inventory;

// Two and a half pages of devices and of events.
constexpr int kRows = static_cast<int>(kMaxPageRows * 5 / 2);

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ExportPages : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string db = dir_ / "inventory.db";
    std::string error;
    auto writer = inv::OpenInventoryStore(db, inv::StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    inv::InventoryChange change;
    for (int i = 0; i < kRows; ++i) {
      char mac[32], ip[32];
      std::snprintf(mac, sizeof mac, "02:5C:B1:00:%02X:%02X", i >> 8, i & 0xFF);
      std::snprintf(ip, sizeof ip, "10.0.%d.%d", i >> 8, i & 0xFF);
      change.devices.push_back({"north", mac, "RG73", ip, "eth0", 1000 + i, 2000 + i});
      change.events.push_back({i + 1, "north", inv::EventKind::kNew, 1000 + i, mac, "RG73", ip,
                               "", "eth0", ""});
    }
    ASSERT_TRUE(writer->Commit(change, error)) << error;
    view_ = OpenStoreFleetView(db, error);
    ASSERT_NE(nullptr, view_) << error;
    ASSERT_TRUE(server_.Start(*view_, error)) << error;
  }

  test::ScratchDir dir_{"export-pages"};  // first made, last removed
  std::unique_ptr<FleetView> view_;
  test::InProcessServer server_;  // stopped before the view goes
};

TEST_F(ExportPages, ALargeExportComesAPageAtATimeWithEveryRowOnce) {
  // What the answer holds before it is sent: the first page, and the rest
  // still to be asked of the store.
  WebRequest request;
  request.path = "/devices";
  request.query = {{"format", "csv"}};
  const WebResponse first = ExportDevices(*view_, request);
  EXPECT_EQ(200, first.status);
  EXPECT_EQ(kMaxPageRows + 1, LinesOf(first.body).size());
  EXPECT_TRUE(first.rest);

  httplib::Client client("127.0.0.1", server_.Port());
  client.set_read_timeout(60);
  const struct {
    const char* path;
    std::size_t header;  // lines before the rows
    const char* key;     // what names a row: the MAC as written
  } cases[] = {
      {"/devices?format=csv", 1, ""},
      {"/devices?format=json", 0, "\"mac\":\""},
      {"/events?format=csv", 1, ""},
      {"/events?format=json", 0, "\"mac\":\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto answer = client.Get(c.path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(200, answer->status);
    EXPECT_EQ("chunked", answer->get_header_value("Transfer-Encoding"));
    const std::vector<std::string> lines = LinesOf(answer->body);
    ASSERT_EQ(static_cast<std::size_t>(kRows) + c.header, lines.size());
    std::set<std::string> macs;
    for (std::size_t i = c.header; i < lines.size(); ++i) {
      const std::size_t at = lines[i].find("02:5C:B1:00:");
      ASSERT_NE(std::string::npos, at) << lines[i];
      macs.insert(lines[i].substr(at, 17));
    }
    EXPECT_EQ(static_cast<std::size_t>(kRows), macs.size());
  }
  // A small export is one answer as before.
  const auto one = client.Get("/devices?format=csv&mac=02:5C:B1:00:01");
  ASSERT_TRUE(one);
  EXPECT_EQ(200, one->status);
  EXPECT_EQ("", one->get_header_value("Transfer-Encoding"));
  EXPECT_EQ(257u, LinesOf(one->body).size());
}

}  // namespace
}  // namespace quillan::serve
