// `quillan read` on a live stream (`tcpdump -U -w - | quillan read -`): the
// test writes a capture into a FIFO piece by piece, as tcpdump would, and
// watches what comes out before the stream ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture_file.h"
#include "frame_builder.h"
#include "quillan_binary.h"

namespace quillan::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Stream = ChildProcess::Stream;

const Mac kRg73 = ParseMac("02:5C:B1:20:05:00");
const Mac kVt300 = ParseMac("02:5C:B1:04:00:7F");
const Mac kHost = ParseMac("0A:1B:2C:3D:4E:5F");

// A capture as it goes down the pipe: its file header, then one piece per frame.
struct StreamPieces {
  std::string header;
  std::vector<std::string> frames;
};

StreamPieces Pieces(const std::vector<Bytes>& frames) {
  const std::string path = ScratchPath("stream.pcap");
  WriteCaptureFile(path, frames);
  const std::string whole = ReadWholeFile(path);
  StreamPieces pieces{whole.substr(0, 24), {}};
  std::size_t at = 24;
  for (const Bytes& f : frames) {
    pieces.frames.push_back(whole.substr(at, 16 + f.size()));
    at += 16 + f.size();
  }
  return pieces;
}

// The writing end of a FIFO that the program reads as its capture.
class Fifo {
 public:
  Fifo() : path_(ScratchPath("stream.fifo")) {
    unlink(path_.c_str());
    if (mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
  }
  ~Fifo() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  // Blocks until the program has opened its end.
  void Open() { fd_ = open(path_.c_str(), O_WRONLY); }
  void Write(const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fd_, bytes.data(), bytes.size()));
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Each device line comes out while the stream goes on; a stop signal ends
// the reading with what was found and a summary, as it ends a scan.
TEST(ReadStream, DevicesComeOutAsFoundAndAStopKeepsThem) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const StreamPieces pieces = Pieces({
        ArpFrame(kHost, ParseIpv4("10.0.0.1"), ParseIpv4("10.0.0.2")),
        ArpFrame(kRg73, ParseIpv4("10.0.0.20"), ParseIpv4("10.0.0.1")),
        ArpFrame(kVt300, ParseIpv4("10.0.0.30"), ParseIpv4("10.0.0.1")),
    });
    Fifo fifo;
    ChildProcess q(QuillanCommand({"read", fifo.Path(), "--devices"}));
    fifo.Open();
    fifo.Write(pieces.header + pieces.frames[0] + pieces.frames[1]);
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5))) << q.Err();
    EXPECT_EQ("02:5C:B1:20:05:00\tRG73\t10.0.0.20\t-\n", q.Out());
    fifo.Write(pieces.frames[2]);
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(5))) << q.Err();
    q.Signal(signal);
    const ProcessResult r = q.Wait(seconds(10));

    EXPECT_TRUE(r.exited);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("02:5C:B1:20:05:00\tRG73\t10.0.0.20\t-\n02:5C:B1:04:00:7F\tVT300\t10.0.0.30\t-\n",
              r.out);
    EXPECT_EQ("quillan: 2 devices found, 3 frames read (stopped)\n", r.err);
  }
}

// A frame listing of a stream is flushed while frames come, at most about
// 100 ms after a frame.
TEST(ReadStream, FrameListingOfAStreamIsNotHeldBack) {
  const StreamPieces pieces = Pieces({
      ArpFrame(kHost, ParseIpv4("10.0.0.1"), ParseIpv4("10.0.0.2")),
      ArpFrame(kHost, ParseIpv4("10.0.0.3"), ParseIpv4("10.0.0.2")),
  });
  Fifo fifo;
  ChildProcess q(QuillanCommand({"read", fifo.Path()}));
  fifo.Open();
  fifo.Write(pieces.header);
  std::this_thread::sleep_for(milliseconds(150));
  fifo.Write(pieces.frames[0]);
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5))) << q.Err();
  std::this_thread::sleep_for(milliseconds(150));
  fifo.Write(pieces.frames[1]);
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(5))) << q.Err();
  EXPECT_EQ("0\tARP\t10.0.0.1\n1\tARP\t10.0.0.3\n", q.Out());
  q.Signal(SIGINT);
  const ProcessResult r = q.Wait(seconds(10));
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("quillan: 2 frames listed, 2 frames read (stopped)\n", r.err);
}

// `| head -1`: once the reader has gone, the next line ends the reading
// quietly, the summary counting only what was written.
TEST(ReadStream, AReaderThatGoesAwayEndsTheReading) {
  const StreamPieces pieces = Pieces({
      ArpFrame(kRg73, ParseIpv4("10.0.0.20"), ParseIpv4("10.0.0.1")),
      ArpFrame(kVt300, ParseIpv4("10.0.0.30"), ParseIpv4("10.0.0.1")),
  });
  Fifo fifo;
  ChildProcess q(QuillanCommand({"read", fifo.Path(), "--devices"}));
  fifo.Open();
  fifo.Write(pieces.header + pieces.frames[0]);
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5))) << q.Err();
  q.CloseOut();
  fifo.Write(pieces.frames[1]);
  const ProcessResult r = q.Wait(seconds(10));
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("quillan: 1 device found, 2 frames read (output closed)\n", r.err);
}

}  // namespace
}  // namespace quillan::test
