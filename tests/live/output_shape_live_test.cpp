// Every command's JSON on real frames has one shape: the members each
// command prints, in order, with snake_case names, numbers as numbers, times
// as RFC 3339 UTC with milliseconds, a missing value as null, and a name
// that means the same in every command it appears in.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <fstream>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "capture_file.h"
#include "child_process.h"
#include "frame_builder.h"
#include "live_env.h"
#include "live_frames.h"
#include "output_shapes.h"
#include "quillan_binary.h"
#include "watch_output.h"

namespace quillan::test {
namespace {

using std::chrono::seconds;
using Stream = ChildProcess::Stream;

// One value of a flat JSON object: its kind as written, and its text.
struct Value {
  enum { kString, kNumber, kNull, kStrings } type;
  std::string text;
};
using Members = std::vector<std::pair<std::string, Value>>;

// A flat JSON object of strings, numbers, nulls and arrays of strings (kept
// as their items joined by spaces), as the program prints
// one a line; false when the line is not one.
bool ParseObject(const std::string& line, Members& members) {
  std::size_t i = 0;
  auto string = [&](std::string& out) {
    if (line[i] != '"') return false;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\') ++i;
      out += line[i];
    }
    return i++ < line.size();
  };
  if (line.empty() || line[i++] != '{') return false;
  while (i < line.size()) {
    std::string name;
    if (!string(name) || line[i++] != ':') return false;
    Value value{Value::kNull, ""};
    if (line[i] == '"') {
      value.type = Value::kString;
      if (!string(value.text)) return false;
    } else if (line.compare(i, 4, "null") == 0) {
      i += 4;
    } else if (line[i] == '[') {
      value.type = Value::kStrings;
      for (++i; line[i] != ']';) {
        std::string item;
        if (!string(item)) return false;
        value.text += (value.text.empty() ? "" : " ") + item;
        if (line[i] == ',') ++i;
        else if (line[i] != ']') return false;
      }
      ++i;
    } else {
      value.type = Value::kNumber;
      while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        value.text += line[i++];
      if (value.text.empty()) return false;
    }
    members.emplace_back(name, value);
    if (line[i] == '}') return i + 1 == line.size();
    if (line[i++] != ',') return false;
  }
  return false;
}

bool Fits(const Value& v, Kind kind) {
  static const std::regex time(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  switch (kind) {
    case Kind::kText: return v.type == Value::kString;
    case Kind::kNumber: return v.type == Value::kNumber;
    case Kind::kTime: return v.type == Value::kString && std::regex_match(v.text, time);
    case Kind::kTextOrNull: return v.type != Value::kNumber;
    case Kind::kNumberOrNull: return v.type != Value::kString;
    case Kind::kTimeOrNull: return v.type == Value::kNull || Fits(v, Kind::kTime);
    case Kind::kNames: return v.type == Value::kStrings;
  }
  return false;
}

// Checks every line against the command's shape; returns the members that
// were null at least once and those that had a value at least once.
void ExpectShape(const Shape& shape, const std::string& output,
                 std::set<std::string>& nulls, std::set<std::string>& values) {
  SCOPED_TRACE(shape.command);
  const std::vector<std::string> lines = Lines(output);
  EXPECT_FALSE(lines.empty()) << "no output";
  for (const std::string& line : lines) {
    Members members;
    ASSERT_TRUE(ParseObject(line, members)) << line;
    ASSERT_EQ(shape.members.size(), members.size()) << line;
    for (std::size_t m = 0; m < members.size(); ++m) {
      const auto& [name, kind] = shape.members[m];
      EXPECT_EQ(name, members[m].first) << line;
      EXPECT_TRUE(Fits(members[m].second, kind)) << name << " in " << line;
      (members[m].second.type == Value::kNull ? nulls : values).insert(name);
    }
  }
}

const Shape& ShapeOf(const std::string& command) {
  for (const Shape& s : kShapes)
    if (command == s.command) return s;
  throw std::runtime_error("no shape for " + command);
}

// A name means one thing wherever it appears: one kind in every shape.
TEST(OutputShape, EachNameHasOneKindInEveryCommand) {
  static const std::regex snake("[a-z][a-z0-9]*(_[a-z0-9]+)*");
  std::map<std::string, Kind> kinds;
  for (const Shape& s : kShapes) {
    for (const auto& [name, kind] : s.members) {
      EXPECT_TRUE(std::regex_match(name, snake)) << name;
      const auto [it, added] = kinds.emplace(name, kind);
      EXPECT_EQ(it->second, kind) << name << " in " << s.command;
    }
  }
}

TEST(OutputShape, EveryCommandsJsonOnRealFrames) {
  const ScratchDir dir("shape");
  const std::string db = dir / "inventory.db";
  PeerInjector busy(Live().peerNamespace, Live().busyPeer);
  PeerInjector idle(Live().peerNamespace, Live().idlePeer);
  std::set<std::string> nulls, values;

  {
    ChildProcess scan(QuillanCommand({"scan", "-i", Live().busy, "--json"}));
    ASSERT_TRUE(scan.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << scan.Err();
    busy.Send(Udp(kVb85lt, "10.0.0.7"));
    ASSERT_TRUE(scan.WaitForLines(Stream::kOut, 1, seconds(5))) << scan.Err();
    // A device behind a tag: its VLAN given.
    busy.Send(Tagged(Udp(kRg73, "10.0.0.9"), 0x8100, 40));
    ASSERT_TRUE(scan.WaitForLines(Stream::kOut, 2, seconds(5))) << scan.Err();
    scan.Signal(SIGINT);
    const ProcessResult r = scan.Wait();
    EXPECT_EQ(0, r.exitCode) << r.err;
    ExpectShape(ShapeOf("scan"), r.out, nulls, values);
  }
  {
    // new, ip-changed and moved: old values missing and present.
    ChildProcess watch(QuillanCommand({"watch", "-i", Live().busy, "-i", Live().idle, "--db",
                                       db, "--sensor", "s1", "--quiet-after", "3s", "--json"}));
    ASSERT_TRUE(watch.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << watch.Err();
    busy.Send(Udp(kVb85lt, "10.0.0.7"));
    ASSERT_TRUE(watch.WaitForLines(Stream::kOut, 1, seconds(5))) << watch.Out();
    busy.Send(Udp(kVb85lt, "10.0.0.8"));
    ASSERT_TRUE(watch.WaitForLines(Stream::kOut, 2, seconds(5))) << watch.Out();
    idle.Send(Udp(kVb85lt, "10.0.0.8"));
    ASSERT_TRUE(watch.WaitForLines(Stream::kOut, 3, seconds(5))) << watch.Out();
    // An IPv6 address of the first (no event; the inventory lists it),
    // taken before the frames that follow.
    busy.Send(NeighbourFrame(kVb85lt, 136, ParseIpv6("fe80::5c:b1ff:fe44:200"),
                             ParseIpv6("2001:db8::8")));
    // new and ip-conflict (the other MAC), then both gone (silent since).
    busy.Send(Udp(kRg73, "10.0.0.8"));
    ASSERT_TRUE(watch.WaitForLines(Stream::kOut, 7, seconds(10))) << watch.Out();
    watch.Signal(SIGINT);
    const ProcessResult r = watch.Wait();
    EXPECT_EQ(0, r.exitCode) << r.err;
    ExpectShape(ShapeOf("watch"), r.out, nulls, values);
  }
  for (const char* command : {"events", "inventory"}) {
    const ProcessResult r = RunQuillan({command, "--db", db, "--json"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    ExpectShape(ShapeOf(command), r.out, nulls, values);
  }
  {
    // Intervals closed and open, online without a value.
    const ProcessResult r = RunQuillan({"history", "02:5c:b1:44:02:00", "--db", db, "--json"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    ExpectShape(ShapeOf("history"), r.out, nulls, values);
  }
  {
    // The watcher's own heartbeat, and a stored one of a spool's watcher
    // that lost an adapter, and the carrier of another, while its database
    // refused it.
    const ProcessResult stored = RunProcess(
        {"/usr/bin/sqlite3", db,
         "INSERT INTO heartbeat VALUES ('s2', 1765000000000, 1764990000000, 1, '', "
         "'eth1 eth2:no-carrier ', "
         "10, 0, 2, 7, 1764999000000, 'the database refuses the login')"});
    ASSERT_EQ(0, stored.exitCode) << stored.err;
    const ProcessResult r = RunQuillan({"sensors", "--db", db, "--json"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(2u, Lines(r.out).size()) << r.out;
    ExpectShape(ShapeOf("sensors"), r.out, nulls, values);
    // Once a notifier has started on the inventory, what it has yet to take
    // is a number. It runs in the empty namespace: its channel is never
    // reached, as nothing happens while it runs.
    std::ofstream(dir / "notify.yml") << "channels:\n  hook: {type: webhook, url: "
                                         "\"http://127.0.0.1:9/\"}\nrules:\n  - channels: [hook]\n";
    ChildProcess notifier({"/usr/sbin/ip", "netns", "exec", Live().emptyNamespace, QUILLAN_BINARY,
                           "notify", "--db", db, "--config", dir / "notify.yml"});
    ASSERT_TRUE(notifier.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << notifier.Err();
    notifier.Signal(SIGTERM);
    EXPECT_EQ(0, notifier.Wait().exitCode);
    const ProcessResult notified = RunQuillan({"sensors", "--db", db, "--json"});
    EXPECT_EQ(0, notified.exitCode) << notified.err;
    EXPECT_EQ("0", Field(Lines(notified.out)[0], "notify_backlog")) << notified.out;
    ExpectShape(ShapeOf("sensors"), notified.out, nulls, values);
  }
  {
    // A device's frame, a frame without ports, and one with nothing captured.
    const std::string path = dir / "frames.pcap";
    WriteCaptureFile(path, {Udp(kVb85lt, "10.0.0.7"),
                            ArpFrame(kRg73, ParseIpv4("10.0.0.9"), ParseIpv4("10.0.0.1")),
                            Bytes{}, Tagged(Udp(kSentinel, "10.0.0.99"), 0x88A8, 100)});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", path, "--json"}, {"read", path, "--devices", "--json"}}) {
      const ProcessResult r = RunQuillan(args);
      EXPECT_EQ(0, r.exitCode) << r.err;
      ExpectShape(ShapeOf(args.size() == 3 ? "read" : "read --devices"), r.out, nulls, values);
    }
  }
  // Each member that may be missing was seen missing and present.
  for (const Shape& s : kShapes) {
    for (const auto& [name, kind] : s.members) {
      if (kind != Kind::kTextOrNull && kind != Kind::kNumberOrNull && kind != Kind::kTimeOrNull)
        continue;
      EXPECT_EQ(1u, nulls.count(name)) << name << " never null";
      EXPECT_EQ(1u, values.count(name)) << name << " never given";
    }
  }
}

}  // namespace
}  // namespace quillan::test
