// How a scan's start ends when it cannot capture, without root: adapters
// that are capture files opened through ScanStart::open (the library reads
// them, but not without blocking, so the worker gives up on them), missing
// files, no adapters, too many, and no thread to run on. A start that
// captures, and one stopped while it starts, need adapters that can be read
// without blocking: the live suite has those.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture_file.h"
#include "frame_builder.h"
#include "recording_sink.h"
#include "scan_session.h"

namespace quillan {
namespace {

using Result = ScanSession::StartResult;
using test::RecordingSink;

// A capture file with one frame from one of the maker's devices.
std::string DeviceCapture(const std::string& name) {
  const std::string path = test::ScratchPath(name);
  test::WriteCaptureFile(path, {test::ArpFrame(test::ParseMac("02:5C:B1:20:05:00"),
                                               test::ParseIpv4("10.1.2.3"),
                                               test::ParseIpv4("10.1.2.1"))});
  return path;
}

// Opens every adapter name as a capture file, as a front end's own opener
// would open a live adapter, and notes which names the worker asked for.
struct FileOpener {
  std::vector<std::string>* asked;
  pcap_t* operator()(const std::string& name, char* errbuf) const {
    asked->push_back(name);
    return pcap_open_offline(name.c_str(), errbuf);
  }
};

enum class Adapter { kCaptureFile, kMissingFile };

struct GiveUpCase {
  const char* name;
  std::vector<Adapter> adapters;
  std::vector<ScanError::Kind> errors;  // in the order the sink got them
  int openFailedSlot;                   // -1: no open failed
  std::size_t opened;                   // how many names the opener was asked for
  const char* detailHas;                // in the open failure's reason
};

std::vector<Adapter> SixteenFilesAndAMissingOne() {
  std::vector<Adapter> adapters(kMaxAdapters, Adapter::kCaptureFile);
  adapters.push_back(Adapter::kMissingFile);
  return adapters;
}

const GiveUpCase kGiveUpCases[] = {
    {"NoAdapters", {}, {ScanError::Kind::kNoAdapter}, -1, 0, ""},
    {"MissingFile",
     {Adapter::kMissingFile, Adapter::kCaptureFile},
     {ScanError::Kind::kOpenFailed},
     0,
     1,
     "No such file"},
    // The library opens the file but refuses it non-blocking mode.
    {"CaptureFile", {Adapter::kCaptureFile}, {ScanError::Kind::kOpenFailed}, 0, 1, "non-blocking"},
    // The seventeenth is warned about and never opened.
    {"SeventeenAdapters",
     SixteenFilesAndAMissingOne(),
     {ScanError::Kind::kTooManyAdapters, ScanError::Kind::kOpenFailed},
     0,
     1,
     "non-blocking"},
};

std::vector<std::string> PathsOf(const std::vector<Adapter>& adapters) {
  const std::string capture = DeviceCapture("device.pcap");
  std::vector<std::string> paths;
  for (const Adapter a : adapters)
    paths.push_back(a == Adapter::kCaptureFile
                        ? capture
                        : test::ScratchPath("missing-" + std::to_string(paths.size()) + ".pcap"));
  return paths;
}

class GivingUp : public testing::TestWithParam<GiveUpCase> {};

TEST_P(GivingUp, TellsTheSinkWhyAndLeavesTheStopFlagSet) {
  const GiveUpCase& c = GetParam();
  const std::vector<std::string> adapters = PathsOf(c.adapters);
  RecordingSink sink;
  ScanSession session(sink);
  std::vector<std::string> asked;
  ScanStart start;
  start.adapters = adapters;
  start.open = FileOpener{&asked};

  EXPECT_EQ(Result::kGaveUp, session.Start(std::move(start)));
  session.WaitEnded();
  EXPECT_FALSE(session.Running());
  EXPECT_TRUE(session.StopRequested());

  const std::vector<ScanError> errors = sink.Errors();
  std::vector<ScanError::Kind> kinds;
  for (const ScanError& e : errors) kinds.push_back(e.kind);
  EXPECT_EQ(c.errors, kinds);
  ASSERT_FALSE(errors.empty());
  const ScanError& last = errors.back();
  if (c.openFailedSlot >= 0) {
    EXPECT_EQ(c.openFailedSlot, last.position);
    EXPECT_EQ(adapters[static_cast<std::size_t>(c.openFailedSlot)], last.adapter);
    EXPECT_NE(std::string::npos, last.detail.find(c.detailHas)) << last.detail;
  }
  if (adapters.size() > kMaxAdapters) {
    EXPECT_EQ(kMaxAdapters, errors.front().position);
    EXPECT_EQ(adapters[kMaxAdapters], errors.front().adapter);
  }
  EXPECT_EQ(c.opened, asked.size());
  for (std::size_t i = 0; i < kMaxAdapters; ++i)
    EXPECT_EQ(i < adapters.size() ? adapters[i] : "", session.Slots()[i]) << i;
  EXPECT_TRUE(sink.Reports().empty());
  EXPECT_TRUE(sink.Stats().empty()) << "a scan that gave up has no capture to end";
}

INSTANTIATE_TEST_SUITE_P(ScanSession, GivingUp, testing::ValuesIn(kGiveUpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanSession, AStartAfterGivingUpClearsTheStopFlagAndTriesAgain) {
  RecordingSink sink;
  ScanSession session(sink);
  std::vector<std::string> asked;
  for (const char* file : {"first.pcap", "second.pcap"}) {
    ScanStart start;
    start.adapters = std::vector<std::string>{test::ScratchPath(file)};
    start.open = FileOpener{&asked};
    EXPECT_EQ(Result::kGaveUp, session.Start(std::move(start)));
  }
  EXPECT_EQ((std::vector<std::string>{test::ScratchPath("first.pcap"),
                                      test::ScratchPath("second.pcap")}),
            asked);
  EXPECT_EQ(2u, sink.Errors().size());
  EXPECT_EQ(test::ScratchPath("second.pcap"), session.Slots()[0]);
}

// The system refuses a new thread once the user's process limit is reached:
// in a child process of its own, the limit goes to zero (a root test first
// becomes an ordinary user, whom the limit binds).
TEST(ScanSessionDeathTest, NoThreadToRunOnIsTheStartsResultAndNothingElseHappens) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto startWithoutThreads = [] {
    RecordingSink sink;
    ScanSession session(sink);
    std::vector<std::string> asked;
    ScanStart start;
    start.adapters = std::vector<std::string>{test::ScratchPath("any.pcap")};
    start.open = FileOpener{&asked};
    if (getuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(10);
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(11);
    const Result result = session.Start(std::move(start));
    if (result != Result::kNoThread) _exit(12 + static_cast<int>(result));
    if (session.Running() || !asked.empty() || !sink.Errors().empty()) _exit(20);
    _exit(0);
  };
  EXPECT_EXIT(startWithoutThreads(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillan
