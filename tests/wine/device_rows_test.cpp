// Rows of the device list from the worker's reports (WM_DEVICE_FOUND sent
// by the Windows host, exactly as the worker sends them).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "window_harness.h"

namespace quillan::test {
namespace {

struct Step {
  const char* id;  // nullptr: the clear command instead of a report
  const char* mac;
  const char* ip;
  bool filtered;
};

struct RowsCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> rows;
};

void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class DeviceRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(DeviceRows, FollowTheReports) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  std::vector<std::string> rows;
  RunWindow(dlg, [&](HWND w) {
    for (const Step& s : GetParam().steps) {
      if (s.id == nullptr)
        SendMessageA(w, WM_COMMAND, ID_CLEAR_RECORDS, 0);
      else
        Report(dlg, s.id, s.mac, s.ip, s.filtered);
    }
    rows = Rows(dlg);
  });
  EXPECT_EQ(rows, GetParam().rows);
}

const RowsCase kRowsCases[] = {
    {"InTheOrderFoundWithTheirModels",
     {{"3", "02:5C:B1:20:05:00", "192.168.1.20", false},
      {"7", "02:5C:B1:44:01:FF", "192.168.1.21", false},
      {"12", "02:5C:B1:66:00:00", "10.0.0.7", false}},
     {"02:5C:B1:20:05:00|RG73|192.168.1.20", "02:5C:B1:44:01:FF|VT85|192.168.1.21",
      "02:5C:B1:66:00:00|UNKNOWN|10.0.0.7"}},
    {"FilteredReportsAddNoRow",
     {{"2", "02:5C:B1:20:04:FF", "192.168.1.30", false},
      {"5", "02:5C:B1:21:00:01", "192.168.1.31", true},
      {"6", "02:5C:B1:3A:0F:FF", "192.168.1.32", false}},
     {"02:5C:B1:20:04:FF|RG150|192.168.1.30", "02:5C:B1:3A:0F:FF|VB18(K)|192.168.1.32"}},
    {"TheFirstDeviceLandsInRowZero",
     {{"40", "02:5C:B1:60:10:00", "172.16.0.9", false}},
     {"02:5C:B1:60:10:00|JL3900|YF950|172.16.0.9"}},
    {"PositionComesFromTheId",
     {{"1", "02:5C:B1:01:24:FF", "192.168.7.1", false},
      {"2", "02:5C:B1:01:25:00", "192.168.7.2", false},
      {"3", "02:5C:B1:43:00:FF", "192.168.7.3", false},
      {"2", "02:5C:B1:43:01:00", "192.168.7.4", false}},
     {"02:5C:B1:01:24:FF|RG170|192.168.7.1", "02:5C:B1:43:01:00|RG90N-uc|192.168.7.4",
      "02:5C:B1:01:25:00|RG170P|192.168.7.2", "02:5C:B1:43:00:FF|RG90-uc|192.168.7.3"}},
    {"AfterClearingNewDevicesGoToTheEnd",
     {{"1", "02:5C:B1:05:09:FF", "192.168.2.1", false},
      {"2", "02:5C:B1:05:0A:00", "192.168.2.2", false},
      {nullptr, nullptr, nullptr, false},
      {"9", "02:5C:B1:0A:00:00", "192.168.2.3", false},
      {"4", "02:5C:B1:61:00:00", "192.168.2.4", false}},
     {"02:5C:B1:0A:00:00|VB300(K)|192.168.2.3", "02:5C:B1:61:00:00|RG150-HQ|192.168.2.4"}},
};

INSTANTIATE_TEST_SUITE_P(Window, DeviceRows, ::testing::ValuesIn(kRowsCases),
                         [](const auto& info) { return std::string(info.param.name); });

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The window's thread is busy for longer than the report's time-out, so the
// send gives up and the worker goes on, rewrites its record and drops it.
// Windows keeps such a message queued and the window handles it late: the row
// must show the device as it was found. Wine drops a sent message that timed
// out before it was received: no row. Either way the rewritten record never
// shows, and the next report adds its row as usual.
TEST(DeviceRowsLate, AReportHandledAfterItsSendTimedOutNeverShowsARewrittenRecord) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  std::vector<std::string> rows;
  double sendSeconds = 0;
  int liveAfterTimeout = 0;
  RunWindow(dlg, [&](HWND w) {
    PostMessageA(w, ObservedDlg::kBusy, 2500, 0);
    WaitUntil([&] { return dlg.busy.load(); });
    auto record = std::make_unique<PacketSummary>();
    std::snprintf(record->id, sizeof record->id, "1");
    std::snprintf(record->srcMac, sizeof record->srcMac, "02:5C:B1:45:15:00");
    std::snprintf(record->srcIp, sizeof record->srcIp, "192.168.9.45");
    const auto start = std::chrono::steady_clock::now();
    dlg.Sink().DeviceFound(0, *record, FrameSender{});
    sendSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    liveAfterTimeout = dlg.LiveReports();
    std::snprintf(record->srcMac, sizeof record->srcMac, "0A:1B:2C:3D:4E:5F");
    std::snprintf(record->srcIp, sizeof record->srcIp, "10.9.9.9");
    record.reset();
    WaitUntil([&] { return !dlg.busy.load(); });
    // Sent messages are handled in the order sent: once this row is there,
    // the late one has been handled or was never going to be.
    Report(dlg, "2", "02:5C:B1:2E:00:01", "192.168.9.46");
    rows = Rows(dlg);
  });
  EXPECT_GE(sendSeconds, 0.9);  // the send did time out
  // Whether or not a handler came, no copy of a report outlives the window.
  EXPECT_GE(liveAfterTimeout, 1);
  EXPECT_EQ(0, dlg.LiveReports());
  std::vector<std::string> expected;
  if (!RunningUnderWine()) expected.push_back("02:5C:B1:45:15:00|VB85N|192.168.9.45");
  expected.push_back("02:5C:B1:2E:00:01|VB30P|192.168.9.46");
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace quillan::test
