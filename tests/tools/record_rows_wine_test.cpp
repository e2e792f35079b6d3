// The viewer's listing into the main window's list under Wine. The frames
// come from memory: this Wine's capture library ends the process in its
// offline reader, so the file side is tested natively (record_listing_test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog.h"
#include "dialog_driver.h"
#include "frame_builder.h"
#include "list_ctrl.h"
#include "record_rows.h"
#include "resource.h"

namespace quillan {
namespace {

using test::Bytes;
using test::ParseIpv4;
using test::ParseMac;

// Frames in memory; after the last one it answers `end` (0 at the end of a
// file, -1 for a read error).
class MemoryFrames : public tools::FrameSource {
 public:
  MemoryFrames(std::vector<Bytes> frames, int end) : frames_(std::move(frames)), end_(end) {}
  int Next(const std::uint8_t*& data, std::uint32_t& length) override {
    if (next_ == frames_.size()) return end_;
    data = frames_[next_].data();
    length = static_cast<std::uint32_t>(frames_[next_].size());
    ++next_;
    return 1;
  }

 private:
  std::vector<Bytes> frames_;
  int end_;
  std::size_t next_ = 0;
};

// The main window's template with its list as the window sets it up; the
// listing runs on the window's thread as the command runs it.
class ListingDlg : public CDialog {
 public:
  explicit ListingDlg(tools::FrameSource& source) : CDialog(IDD_MARLIN_DIALOG), source_(source) {}
  CListCtrl m_list;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_list.Attach(Item(IDC_DEVICE_LIST));
    m_list.InsertColumn(0, "MAC Address", LVCFMT_CENTER, 115);
    m_list.InsertColumn(1, "Device Type", LVCFMT_CENTER, 150);
    m_list.InsertColumn(2, "IP Address", LVCFMT_CENTER, 108);
    ListRecordRows(m_list, source_);
    return TRUE;
  }

 private:
  tools::FrameSource& source_;
};

using Rows = std::vector<std::vector<std::string>>;

Rows ListInWindow(tools::FrameSource& source) {
  ListingDlg dialog(source);
  Rows rows;
  test::RunDriven([&] { return dialog.DoModal(); },
                  [&](DWORD ui) {
                    HWND d = test::WaitForWindow(ui, "Quillan v1.0.7");
                    ASSERT_NE(nullptr, d);
                    for (int r = 0; r < dialog.m_list.GetItemCount(); ++r) {
                      rows.emplace_back();
                      for (int c = 0; c < 4; ++c) rows.back().push_back(dialog.m_list.GetItemText(r, c));
                    }
                    PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
                  });
  return rows;
}

const test::Mac kA = ParseMac("02:5C:B1:20:05:00");
const test::Mac kB = ParseMac("0A:1B:2C:3D:4E:5F");

std::vector<Bytes> Frames() {
  return {
      test::ArpFrame(kA, ParseIpv4("192.168.1.10"), ParseIpv4("192.168.1.1")),
      test::RarpFrame(kB),
      test::Ipv4Frame(kB, kA, 2, ParseIpv4("10.0.0.2"), ParseIpv4("10.0.0.3")),
      test::Ipv4Frame(kB, kA, 6, ParseIpv4("10.0.0.4"), ParseIpv4("10.0.0.5"), test::Ports(1, 2, 20)),
  };
}

// Columns 0 to 2 hold the row number, the protocol and the source IP; the
// list has no fourth column to keep the source MAC that is offered to it.
const Rows kWant = {
    {"0", "ARP", "192.168.1.10", ""},
    {"1", "RARP", "----------", ""},
    {"2", "unknown IP package", "----------", ""},
    {"3", "TCP", "10.0.0.4", ""},
};

TEST(RecordRows, OneRowPerFrameNumberedFromZero) {
  MemoryFrames frames(Frames(), -2);
  EXPECT_EQ(kWant, ListInWindow(frames));
}

TEST(RecordRows, AReadErrorKeepsTheRowsSoFar) {
  std::vector<Bytes> firstTwo = Frames();
  firstTwo.resize(2);
  MemoryFrames frames(firstTwo, -1);
  EXPECT_EQ(Rows(kWant.begin(), kWant.begin() + 2), ListInWindow(frames));
}

TEST(RecordRows, NoFramesNoRows) {
  MemoryFrames frames({}, 0);
  EXPECT_TRUE(ListInWindow(frames).empty());
}

}  // namespace
}  // namespace quillan
