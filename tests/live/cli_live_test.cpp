// The front end's live scan, run as a user runs it, on the veth pairs of
// this run: what it prints, how it ends, what it logs, how it gives up.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "capture_file.h"
#include "child_process.h"
#include "frame_builder.h"
#include "live_env.h"
#include "live_frames.h"
#include "quillan_binary.h"

namespace quillan::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Stream = ChildProcess::Stream;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The scan has its adapters open once it says so (a scan without a time
// limit ends that line with how to stop it).
bool WaitScanning(ChildProcess& q) {
  // Frames sent before this line appears could arrive while no adapter is open yet and be missed,
  // so tests that inject frames call this first. A false result means the line did not come within
  // ten seconds.
  return q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10));
}

// Without a log the kernel passes only the frames that can show a device, and
// the maker's IPv6 frames (the watcher's IPv6 addresses); with
// --every-frame every frame is decoded. The devices are the same either way,
// and each summary says what it counted. The tagged frames carry the maker's
// address in front of an ARP or IPv4 packet: a device in VLAN 42, found once.
// On veth the kernel takes the tag off, and the filter must still pass them.
TEST(CliLive, PrintsEachDeviceOnceAsSoonAsFoundWithOrWithoutTheKernelFilter) {
  // One frame goes out first and eleven follow, so a scan of every frame counts 12 while the
  // kernel filter passes 9 of the same 12. Both modes must print the same five devices.
  struct Mode {
    std::vector<std::string> args;
    // The text expected after the device count in the summary.
    std::string counted;
    // Expected in the adapter's own received count too: a frame the filter holds back counts
    // neither as received nor as decoded.
    int frames;
  };
  const std::string& busy = Live().busy;
  for (const Mode& mode : std::vector<Mode>{
           {{}, "9 frames decoded (kernel filter: only frames that can show a device)", 9},
           {{"--every-frame"}, "12 frames decoded (every frame)", 12}}) {
    SCOPED_TRACE(mode.counted);
    PeerInjector peer(Live().peerNamespace, Live().busyPeer);
    std::vector<std::string> args = {"scan", "-i", busy};
    // Options of the mode go after the adapter, so the two runs differ in nothing but the filter.
    args.insert(args.end(), mode.args.begin(), mode.args.end());
    ChildProcess q(QuillanCommand(args));
    ASSERT_TRUE(WaitScanning(q)) << q.Err();

    // Shown before anything else arrives: the line is not held in a buffer.
    peer.Send(Udp(kVb85lt, "10.0.0.7"));
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5)));
    EXPECT_EQ("02:5C:B1:44:02:00\tVB85LT\t10.0.0.7\t-\n", q.Out());

    const Bytes frames[] = {
        ArpFrame(kNotMaker, ParseIpv4("192.168.1.57"), ParseIpv4("192.168.1.1")),
        ArpFrame(kRg73, ParseIpv4("0.0.0.0"), ParseIpv4("192.168.1.20")),
        ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")),
        ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")),
        Udp(kVb85lt, "10.0.0.8"),
        EthernetFrame(kGateway, kVb18k, 0x86DD, Bytes(46)),
        Ipv4Frame(kGateway, kVb18k, 1, ParseIpv4("10.0.0.9"), ParseIpv4("10.0.0.1"), Bytes(8)),
        Tagged(ArpFrame(kMakerTagged, ParseIpv4("10.0.0.60"), ParseIpv4("10.0.0.1"))),
        Tagged(Udp(kMakerTagged, "10.0.0.61"), 0x88A8),
        Ipv4Frame(kGateway, kMakerTagged, 2, ParseIpv4("10.0.0.62"), ParseIpv4("224.0.0.1"),
                  Bytes(8)),
        Udp(kSentinel, "10.0.0.99"),
    };
    for (const Bytes& f : frames) peer.Send(f);
    // The sentinel is sent last and is a new device, so its line, the fifth, shows that the frames
    // before it have been handled. Only then is it sound to stop the scan and compare counts.
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, 5, seconds(5))) << q.Out();
    q.Signal(SIGTERM);
    const ProcessResult r = q.Wait();

    EXPECT_TRUE(r.exited);
    EXPECT_EQ(0, r.exitCode);
    // The whole output is compared, so a device printed twice or with a later address fails here
    // even if the wait for five lines was met early.
    EXPECT_EQ(
        "02:5C:B1:44:02:00\tVB85LT\t10.0.0.7\t-\n"
        "02:5C:B1:20:05:00\tRG73\t192.168.1.20\t-\n"
        "02:5C:B1:3A:0F:FF\tVB18(K)\t10.0.0.9\t-\n"
        "02:5C:B1:21:00:07\tDL6\t10.0.0.60\t42\n"
        "02:5C:B1:65:00:01\tVB700\t10.0.0.99\t-\n",
        r.out);
    const std::string frameCount = std::to_string(mode.frames);
    // Standard error is compared whole as well: an unexpected warning fails the test, not only a
    // wrong count.
    EXPECT_EQ("quillan: using " + busy + "\n" +
                  "quillan: scanning on " + busy + "; Ctrl-C stops\n" +
                  "quillan: 5 devices found, " + mode.counted + "\n" +
                  "quillan: " + busy + ": " + frameCount +
                  " received, 0 dropped, 0 dropped by the interface, lost for 0.0 s\n",
              r.err);
  }
}

// RFC 3339 UTC text with microseconds as seconds since the epoch; -1 when
// the text is not of that form.
double SecondsOfTimeText(const std::string& text) {
  static const std::regex form(
      R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})Z)");
  std::smatch m;
  // The callers' time windows lie near the present, so -1 falls below the lower bound and a
  // malformed time fails the check there.
  if (!std::regex_match(text, m, form)) return -1;
  std::tm utc{};
  // A tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
  utc.tm_year = std::stoi(m[1]) - 1900;
  utc.tm_mon = std::stoi(m[2]) - 1;
  utc.tm_mday = std::stoi(m[3]);
  utc.tm_hour = std::stoi(m[4]);
  utc.tm_min = std::stoi(m[5]);
  utc.tm_sec = std::stoi(m[6]);
  // timegm reads the fields as UTC whatever the local time zone is; mktime would shift them. The
  // three digits of the fraction are thousandths, so .250 adds 0.25.
  return static_cast<double>(timegm(&utc)) + std::stoi(m[7]) / 1e3;
}

// Uses the system clock because the result is compared with times of day printed by another
// process; a steady clock has no fixed relation to the epoch.
double SecondsNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each line: the adapter that delivered the frame, and the time the device
// was found, between sending its frame and seeing its line.
TEST(CliLive, JsonNamesTheAdapterAndTimeEachDeviceWasFoundAt) {
  PeerInjector busyPeer(Live().peerNamespace, Live().busyPeer);
  PeerInjector idlePeer(Live().peerNamespace, Live().idlePeer);
  ChildProcess q(QuillanCommand({"scan", "--json", "--buffer", "1"}));
  ASSERT_TRUE(WaitScanning(q)) << q.Err();
  // One window per device, in the order the frames are sent: the first value is taken just before
  // sending, the second once the line has been seen. The second stays 0 until then.
  std::vector<std::pair<double, double>> windows;
  windows.push_back({SecondsNow(), 0});
  idlePeer.Send(ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5)));
  windows.back().second = SecondsNow();
  // Keeps the two windows apart by far more than the 1 ms tolerance used below, so a time that
  // belongs to the other device cannot pass.
  std::this_thread::sleep_for(milliseconds(50));
  windows.push_back({SecondsNow(), 0});
  busyPeer.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(5)));
  windows.back().second = SecondsNow();
  q.Signal(SIGINT);
  const ProcessResult r = q.Wait();
  EXPECT_EQ(0, r.exitCode);

  // Matches the time together with the closing brace, so it must be the last member of the object.
  // The raw string needs its own delimiter because the pattern itself contains a parenthesis
  // followed by a quote.
  static const std::regex timeMember(R"re(,"first_seen":"([^"]*)"\})re");
  std::string withoutTimes;
  std::size_t line = 0;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), timeMember);
       it != std::sregex_iterator(); ++it, ++line) {
    // Stops before an extra object would index past the end of the windows.
    ASSERT_LT(line, windows.size());
    const double found = SecondsOfTimeText((*it)[1]);
    // The text holds whole milliseconds while the windows are finer: a device found at 12.3456 s
    // may read 12.345, slightly before its frame was sent.
    EXPECT_GE(found, windows[line].first - 0.001) << (*it)[1];
    EXPECT_LE(found, windows[line].second + 0.001) << (*it)[1];
  }
  // Catches an object without a time, which the loop would simply not visit.
  EXPECT_EQ(2u, line) << r.out;
  // With the varying times cut out and the brace put back, the rest can be compared exactly,
  // including which adapter saw which device.
  EXPECT_EQ("{\"mac\":\"02:5C:B1:20:05:00\",\"model\":\"RG73\",\"ip\":\"192.168.1.20\",\"vlan\":null,"
            "\"adapter\":\"" + Live().idle + "\"}\n"
            "{\"mac\":\"02:5C:B1:44:02:00\",\"model\":\"VB85LT\",\"ip\":\"10.0.0.7\",\"vlan\":null,"
            "\"adapter\":\"" + Live().busy + "\"}\n",
            std::regex_replace(r.out, timeMember, "}"));
}

TEST(CliLive, AutomaticChoiceSaysWhatItUsesAndSkipsAndSecondsEndsTheScan) {
  const auto started = Clock::now();
  // This scan ends by itself, so it is run to completion without waiting for a start line or
  // sending a signal.
  const ProcessResult r = RunQuillan({"scan", "--seconds", "0.4"});
  const double ms = Ms(Clock::now() - started);
  std::printf("[ figures  ] scan --seconds 0.4 ran %.0f ms\n", ms);
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.out);
  // Each line is looked for on its own, so the order in which adapters are listed does not matter.
  for (const std::string& line : std::vector<std::string>{
           "quillan: using " + Live().busy + "\n",
           "quillan: using " + Live().idle + "\n",
           "quillan: skipping " + Live().down + ": not up\n",
           "quillan: skipping lo: not up\n",
           "quillan: skipping any: pseudo-device for all adapters\n",
           "quillan: 0 devices found, 0 frames decoded (kernel filter: only frames that can "
           "show a device)\n",
       })
    EXPECT_TRUE(Contains(r.err, line)) << line << "in:\n" << r.err;
  // The lower bound shows that the scan did not end before its 0.4 s were over; the upper one is
  // wide, to leave room for start-up on a slow machine.
  EXPECT_GE(ms, 400.0);
  EXPECT_LT(ms, 5000.0);
}

TEST(CliLive, SignalsEndTheScanCleanlyWithASummary) {
  for (int signal : {SIGTERM, SIGINT}) {
    ChildProcess q(QuillanCommand({"scan", "-i", Live().busy, "-i", Live().idle}));
    ASSERT_TRUE(WaitScanning(q)) << q.Err();
    // Lets the scan get past printing its start line, so that the signal is likely to reach it
    // while it waits for frames.
    std::this_thread::sleep_for(milliseconds(30));
    const auto asked = Clock::now();
    q.Signal(signal);
    const ProcessResult r = q.Wait();
    // Measured to the recorded end of the process, not to the moment this line runs.
    const double ms = Ms(q.EndTime() - asked);
    std::printf("[ figures  ] front end ended %.1f ms after %s\n", ms,
                signal == SIGTERM ? "SIGTERM" : "SIGINT");
    // A signal left to its default action would kill the process, and it would then not count as
    // having exited. Both checks together show that the scan caught the signal and finished
    // normally.
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_LT(ms, 1000.0);
    EXPECT_TRUE(Contains(r.err, "quillan: 0 devices found, 0 frames decoded (")) << r.err;
    EXPECT_TRUE(Contains(r.err, "quillan: " + Live().busy + ": 0 received, 0 dropped")) << r.err;
    EXPECT_TRUE(Contains(r.err, "quillan: " + Live().idle + ": 0 received, 0 dropped")) << r.err;
  }
}

TEST(CliLive, LogHasTheProgramsFormatAndKeepsWhatWasThere) {
  const std::string path = ScratchPath("Quillan.log");
  // Text already in the file must still be first in it afterwards, which shows that the log is
  // appended to and not truncated.
  WriteWholeFile(path, "earlier run\r\n");
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);
  ChildProcess q(QuillanCommand({"scan", "-i", Live().busy, "--log", path}));
  ASSERT_TRUE(WaitScanning(q)) << q.Err();
  peer.Send(ArpFrame(kNotMaker, ParseIpv4("192.168.1.57"), ParseIpv4("192.168.1.1")));
  peer.Send(Udp(kVb85lt, "10.0.0.7"));
  peer.Send(ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1"), true, kGateway));
  // Three frames give two lines, as the first sender is no device. The second line comes from the
  // last frame, so all three have been handled by then.
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(5)));
  q.Signal(SIGTERM);
  // Waits for the process to end before the log is read, so that nothing is still unwritten.
  EXPECT_EQ(0, q.Wait().exitCode);

  // Dates and times differ from run to run, so each is replaced by a fixed word before the
  // comparison.
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");
  // The UDP frame takes number 2 but gets no entry, so the ARP entries are numbered 1 and 3. The
  // first ARP frame is logged although its sender is not reported as a device.
  EXPECT_EQ(
      "earlier run\r\n"
      "STAMP Ver 1.0.7 Start\r\n"
      "STAMP ID:1,TotalPacket:1,Protocol:ARP\r\n"
      "Src:0A:1B:2C:3D:4E:5F,192.168.1.57:--->Dest:FF:FF:FF:FF:FF:FF,192.168.1.1:--\r\n"
      "\r\n"
      "STAMP ID:3,TotalPacket:3,Protocol:ARP\r\n"
      "Src:02:5C:B1:20:05:00,192.168.1.20:--->Dest:00:11:22:33:44:55,192.168.1.1:--\r\n"
      "\r\n",
      std::regex_replace(ReadWholeFile(path), stamp, "STAMP "));
}

// `quillan scan | head -1`: once the reader has gone, the next device ends
// the scan cleanly, and the log holds every entry up to then.
TEST(CliLive, AReaderThatGoesAwayEndsTheScanWithTheLogComplete) {
  const std::string path = ScratchPath("Quillan-closed-reader.log");
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);
  ChildProcess q(QuillanCommand({"scan", "-i", Live().busy, "--log", path}));
  ASSERT_TRUE(WaitScanning(q)) << q.Err();
  peer.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5)));
  // A closed pipe is noticed only when something is written to it, so the scan goes on until the
  // next frame brings a new device to print.
  q.CloseOut();
  peer.Send(ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")));
  // No signal is sent here: the scan has to end on its own within the time given.
  const ProcessResult r = q.Wait(seconds(10));
  // Fails if the write to the closed pipe killed the process with SIGPIPE.
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(0, r.exitCode) << r.err;
  // The second device is counted although nobody could read its line. With a log, every frame is
  // decoded, as the text in brackets says.
  EXPECT_TRUE(Contains(r.err, "2 devices found, 2 frames decoded (every frame)")) << r.err;
  EXPECT_TRUE(Contains(ReadWholeFile(path),
                       "Src:02:5C:B1:20:05:00,192.168.1.20:--->Dest:FF:FF:FF:FF:FF:FF,"
                       "192.168.1.1:--\r\n\r\n"));
}

TEST(CliLive, CaptureInterfacesTransmitNothing) {
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);
  // Read before the scan starts and again after it has ended, so anything sent while opening or
  // closing the adapters would show too.
  const TxCounters busyBefore = ReadTxCounters(Live().busy);
  const TxCounters idleBefore = ReadTxCounters(Live().idle);
  ChildProcess q(QuillanCommand({"scan"}));
  ASSERT_TRUE(WaitScanning(q)) << q.Err();
  // Sent from the other end of the pair, so these frames count as received on the capture side and
  // leave its transmit counters alone.
  for (int i = 0; i < 50; ++i)
    peer.Send(ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5)));
  q.Signal(SIGTERM);
  EXPECT_EQ(0, q.Wait().exitCode);
  EXPECT_EQ(busyBefore, ReadTxCounters(Live().busy));
  EXPECT_EQ(idleBefore, ReadTxCounters(Live().idle));
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count: "aa" is found twice in
  // "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

TEST(CliLive, SixteenAdaptersAtMost) {
  // Both runs take place inside a separate network namespace that holds more adapters than the
  // limit.
  const std::vector<std::string> inMany = {"/usr/sbin/ip", "netns", "exec",
                                           Live().manyNamespace};
  std::vector<std::string> automatic = inMany;
  for (const std::string& a : QuillanCommand({"scan", "--seconds", "0.2"})) automatic.push_back(a);
  const ProcessResult chosen = RunProcess(automatic);
  EXPECT_EQ(0, chosen.exitCode) << chosen.err;
  // Counts by the first three characters of an adapter name, which the adapters in this namespace
  // are expected to share, so other interfaces do not count.
  EXPECT_EQ(16u, CountOf(chosen.err, "quillan: using " + Live().busy.substr(0, 3)));
  EXPECT_EQ(1u, CountOf(chosen.err, ": more than 16 adapters\n")) << chosen.err;
  EXPECT_EQ(16u, CountOf(chosen.err, " received, 0 dropped")) << chosen.err;

  // Named ones go to the scan, which warns about the seventeenth.
  std::vector<std::string> named = inMany;
  std::vector<std::string> args = {"scan", "--seconds", "0.2"};
  // Names all the adapters, one -i for each; index 16, the seventeenth, is the one expected to be
  // left out.
  for (const std::string& name : Live().many) {
    args.push_back("-i");
    args.push_back(name);
  }
  for (const std::string& a : QuillanCommand(args)) named.push_back(a);
  const ProcessResult warned = RunProcess(named);
  // Exceeding the limit is only a warning: the scan still runs on the first sixteen and succeeds.
  EXPECT_EQ(0, warned.exitCode) << warned.err;
  EXPECT_TRUE(Contains(warned.err, "quillan: You have too many network cards! (" +
                                       Live().many[16] + " is not scanned)\n"))
      << warned.err;
  EXPECT_EQ(16u, CountOf(warned.err, " received, 0 dropped")) << warned.err;
  // The adapter left out must have no summary line of its own.
  EXPECT_FALSE(Contains(warned.err, "quillan: " + Live().many[16] + ": ")) << warned.err;
}

// One way for a scan to fail at the start. The name in it only labels failures; the full command
// is the prefix, the front end with "scan", then the arguments.
struct FaultCase {
  const char* what;
  // Empty when the front end is run directly; otherwise a program that changes the user or the
  // namespace and then runs it.
  std::vector<std::string> command;  // before the front end's own arguments
  std::vector<std::string> args;
  // Looked for as parts of the output, so an entry may also be just a piece of a line.
  std::vector<std::string> messages;  // lines standard error must hold
};

std::vector<FaultCase> FaultCases() {
  const LiveEnv& e = Live();
  // Changes to an unprivileged user and group and drops the extra groups; going from root to
  // another user ID also clears the effective capabilities. The final "--" keeps setpriv from
  // reading what follows as its own options.
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534",
                                           "--regid=65534", "--clear-groups", "--"};
  const std::string hint = "(capturing needs root or the CAP_NET_RAW capability)\n";
  // The card number in the message is the position among the -i options, counted from 0: the
  // adapter that is down is card 0 when named alone and card 1 after the busy one. In the last
  // case the message is split in two, which leaves open which adapter was refused.
  return {
      {"named adapter that is down", {}, {"-i", e.down},
       {"quillan: Please set the network card 0 first (" + e.down + ": That device is not up)\n"}},
      {"second named adapter down", {}, {"-i", e.busy, "-i", e.down},
       {"quillan: Please set the network card 1 first (" + e.down + ": That device is not up)\n"}},
      {"unknown adapter", {}, {"-i", "nosuch0"}, {"quillan: no adapter named 'nosuch0'\n"}},
      {"log that cannot be opened", {}, {"-i", e.busy, "--log", "/nonexistent-dir/Quillan.log"},
       {"quillan: cannot open the log file /nonexistent-dir/Quillan.log: No such file or "
        "directory\n"}},
      {"the pseudo-device", {}, {"-i", "any"},
       {"quillan: 'any' is libpcap's pseudo-device for all adapters, which carries no "
        "Ethernet frames; without -i every adapter is scanned\n"}},
      {"empty namespace", {"/usr/sbin/ip", "netns", "exec", e.emptyNamespace}, {},
       {"quillan: skipping lo: not up\n",
        "quillan: Please check your network devices! If you still can't use Quillan,maybe "
        "you uninstalled winpcap while you were using it.Please install winpcap manually "
        "and then restart Quillan\n"}},
      {"no permission, named", nobody, {"-i", e.busy},
       {"quillan: no permission to capture on " + e.busy + ": socket: Operation not permitted " + hint}},
      {"no permission, automatic", nobody, {},
       {"quillan: no permission to capture on ", "Operation not permitted " + hint}},
  };
}

TEST(CliLive, GivesUpWithAMessageThatNamesTheCause) {
  for (const FaultCase& c : FaultCases()) {
    std::vector<std::string> argv = c.command;
    std::vector<std::string> args = {"scan"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The front end's command goes after the prefix, which runs it as its own child command.
    for (const std::string& a : QuillanCommand(args)) argv.push_back(a);
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(1, r.exitCode) << c.what << "\n" << r.err;
    // Errors belong on standard error alone, so a program that reads the device list never sees
    // them.
    EXPECT_EQ("", r.out) << c.what;
    for (const std::string& m : c.messages)
      EXPECT_TRUE(Contains(r.err, m)) << c.what << ": no\n" << m << "\nin:\n" << r.err;
  }
}

}  // namespace
}  // namespace quillan::test
