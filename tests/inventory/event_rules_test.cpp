// The watcher's rules played with chosen times: which sightings make which
// events and which writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "event_rules.h"

namespace quillan::inventory {
namespace {

constexpr Millis kMinute = 60 * 1000;
// 600,000 ms, passed as the first time in RuleTimes with kMinute as the second. The cases below
// probe both edges: a silence of exactly kQuiet still changes nothing and one millisecond more
// does, while a last-seen write comes at exactly kMinute.
constexpr Millis kQuiet = 10 * kMinute;
// Written in upper case because events and rows are compared with this text, and the rules give
// addresses back in upper case.
constexpr char kMac[] = "02:5C:B1:44:02:00";
constexpr char kOther[] = "02:5C:B1:20:05:00";

struct Step {
  const char* mac;
  const char* ip;
  const char* adapter;
  // Used as both the wall-clock and the monotonic time of the sighting, so a scenario has one time
  // line.
  Millis time;
  // What the step must produce: event kinds in order ("new ip-changed"),
  // whole rows written and last-seen touches.
  std::string events;
  int rows;
  int touches;
};

// The rules take addresses as the capture gives them, numbers; the cases
// are easier read as text.
Sighting Seen(const char* mac, const char* ip, const char* adapter, Millis time) {
  // The two zeros are filled by the parsers below, and `time` goes in twice, as the stamp and as
  // the monotonic clock. A test that needs the two apart sets `clock` afterwards.
  Sighting sighting{0, 0, adapter, time, time};
  // EXPECT rather than ASSERT, since gtest's fatal checks work only in functions that return void.
  EXPECT_TRUE(MacKey(mac, sighting.mac)) << mac;
  EXPECT_TRUE(Ipv4Value(ip, sighting.ip)) << ip;
  return sighting;
}

// Joins the kinds in the order the events were made, so one string comparison checks number, kind
// and order at once. No events give "", which is what a quiet step expects.
std::string Kinds(const std::vector<EventRow>& events) {
  std::string kinds;
  for (const EventRow& e : events) kinds += (kinds.empty() ? "" : " ") + std::string(EventKindName(e.kind));
  return kinds;
}

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// A once-a-second flip between two values makes an event per step at most
// three times in a quiet time: the first change, the first return, nothing
// after; the row follows at the touch pace.
std::vector<Step> Alternating(bool adapters, int seconds) {
  std::vector<Step> steps;
  // Step i falls at i seconds, so the indexes below can be read as times. At least 64 steps are
  // needed, because steps[63] is set further down.
  for (int i = 0; i < seconds; ++i) {
    const bool odd = i % 2 == 1;
    steps.push_back(Step{kMac, adapters ? "10.0.0.7" : (odd ? "10.0.0.8" : "10.0.0.7"),
                         adapters ? (odd ? "eth1" : "eth0") : "eth0", i * 1000, "", 0, 0});
  }
  // Only one of IP and adapter alternates in a run, so every change in it is of a single kind.
  const char* kind = adapters ? "moved" : "ip-changed";
  steps[0].events = "new";
  steps[0].rows = 1;
  steps[1].events = kind;
  steps[1].rows = 1;
  // The return at 2 s still counts as a change of its own, as it goes the other way from the one
  // at 1 s.
  steps[2].events = kind;
  steps[2].rows = 1;
  // The first damped change says the device flaps.
  steps[3].events = "flapping";
  steps[3].rows = 1;
  // Damped changes wait for the write a minute after the last one (the
  // flapping's, at 3 s), which writes the whole row.
  steps[63].rows = 1;
  // All other steps keep their empty expectation: from 4 s to 62 s no event, row or touch may
  // appear. The row at 63 s is 60 s after the one at 3 s, and it takes the place of a touch.
  return steps;
}

// Plays each scenario through See alone, without Listening or Sweep, so whatever comes out is
// caused by a sighting and not by time passing.
TEST(EventRules, Scenarios) {
  // The first scenario shows how the pace is counted. The row written at 0 covers the sighting at
  // 59,999; the one at 60,000 is a full minute on and makes a touch. The count then starts again
  // from that touch, so 60,005 writes nothing and 120,005 touches again. A step that changes the
  // IP or adapter writes the whole row and no touch beside it, and one row is enough when both
  // change.
  const std::vector<Scenario> scenarios = {
      {"repeats write last-seen once a minute",
       {{kMac, "10.0.0.7", "eth0", 0, "new", 1, 0},
        {kMac, "10.0.0.7", "eth0", 1000, "", 0, 0},
        {kMac, "10.0.0.7", "eth0", kMinute - 1, "", 0, 0},
        {kMac, "10.0.0.7", "eth0", kMinute, "", 0, 1},
        {kMac, "10.0.0.7", "eth0", kMinute + 5, "", 0, 0},
        {kMac, "10.0.0.7", "eth0", 2 * kMinute + 5, "", 0, 1}}},
      {"ip change, move, both, another device",
       {{kMac, "10.0.0.7", "eth0", 0, "new", 1, 0},
        {kMac, "10.0.0.9", "eth0", 1000, "ip-changed", 1, 0},
        {kMac, "10.0.0.9", "eth1", 2000, "moved", 1, 0},
        {kMac, "10.0.0.5", "eth0", 3000, "ip-changed moved", 1, 0},
        {kOther, "10.0.0.7", "eth0", 4000, "new", 1, 0}}},
      {"no back without a gone, however long the silence that no sweep heard",
       {{kMac, "10.0.0.7", "eth0", 0, "new", 1, 0},
        {kMac, "10.0.0.7", "eth0", kQuiet, "", 0, 1},
        {kMac, "10.0.0.7", "eth0", 2 * kQuiet + 1, "", 0, 1},
        {kMac, "10.0.0.8", "eth1", 4 * kQuiet, "ip-changed moved", 1, 0}}},
      {"a frame is taken in the order it arrives, whatever its time says",
       {{kMac, "10.0.0.7", "eth0", 5000, "new", 1, 0},
        {kMac, "10.0.0.9", "eth1", 4000, "ip-changed moved", 1, 0}}},
      {"flip-flop between two IPs", Alternating(false, 64)},
      {"flip-flop between two adapters (a bridged segment)", Alternating(true, 64)},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // New rules for each scenario with an empty stored state, so no device is known and event
    // numbers start at 1.
    EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
    std::int64_t sequence = 0;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      // A new change for each step, because See adds to what it is given; a shared one would count
      // the rows of earlier steps again.
      InventoryChange change;
      rules.See(Seen(step.mac, step.ip, step.adapter, step.time), change);
      EXPECT_EQ(step.events, Kinds(change.events));
      EXPECT_EQ(step.rows, static_cast<int>(change.devices.size()));
      EXPECT_EQ(step.touches, static_cast<int>(change.touches.size()));
      // Numbers must run on without a gap over the whole scenario, so a damped change may not use
      // one up. In the second scenario the steps take 1, 2, 3, then 4 and 5 together, then 6.
      for (const EventRow& e : change.events) EXPECT_EQ(++sequence, e.sequence);
    }
  }
}

// Both sightings go into one change, which gathers `new` from the first and `ip-changed` then
// `moved` from the second.
TEST(EventRules, EventsCarryOldAndNewValues) {
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
  InventoryChange change;
  rules.See(Seen(kMac, "10.0.0.7", "eth0", 1000), change);
  rules.See(Seen(kMac, "10.0.0.9", "eth1", 2000), change);
  // Fatal, because the lines below index into the events.
  ASSERT_EQ(3u, change.events.size());
  const EventRow& fresh = change.events[0];
  // Compared as whole lists so that a failure prints all fields together. A new device has no old
  // IP or adapter, and the model was added by the rules, since Seen sets none.
  EXPECT_EQ((std::vector<std::string>{"s1", kMac, "VB85LT", "10.0.0.7", "", "eth0", ""}),
            (std::vector<std::string>{fresh.sensor, fresh.mac, fresh.model, fresh.ip, fresh.oldIp,
                                      fresh.adapter, fresh.oldAdapter}));
  EXPECT_EQ(1000, fresh.time);
  EXPECT_EQ("10.0.0.7", change.events[1].oldIp);
  EXPECT_EQ("10.0.0.9", change.events[1].ip);
  EXPECT_EQ("eth0", change.events[2].oldAdapter);
  EXPECT_EQ("eth1", change.events[2].adapter);
  // The last row is the one the second sighting wrote. It holds the new IP and adapter together
  // and moves the last-seen time to 2000, while the first-seen time stays at 1000.
  const DeviceRow& row = change.devices.back();
  EXPECT_EQ((std::vector<std::string>{"s1", kMac, "VB85LT", "10.0.0.9", "eth1"}),
            (std::vector<std::string>{row.sensor, row.mac, row.model, row.ip, row.adapter}));
  EXPECT_EQ(1000, row.firstSeen);
  EXPECT_EQ(2000, row.lastSeen);
}

// A restarted watcher knows what it knew: no second `new`, its first-seen
// time kept, its event numbers going on.
TEST(EventRules, GoesOnFromTheStoredState) {
  SensorState state;
  state.devices.push_back(DeviceRow{"s1", kMac, "VB85LT", "10.0.0.7", "eth0", 500, 9000});
  state.lastSequence = 41;
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, state);
  EXPECT_EQ(1u, rules.DeviceCount());
  InventoryChange change;
  rules.See(Seen(kMac, "10.0.0.7", "eth0", 10000), change);
  // The sighting comes 1 s after the stored last-seen time of 9000 with the same IP and adapter,
  // so not even a touch is due.
  EXPECT_TRUE(change.Empty());
  rules.See(Seen(kMac, "10.0.0.8", "eth0", 11000), change);
  ASSERT_EQ(1u, change.events.size());
  EXPECT_EQ(EventKind::kIpChanged, change.events[0].kind);
  // The stored last number was 41, so the next event takes 42.
  EXPECT_EQ(42, change.events[0].sequence);
  EXPECT_EQ(500, change.devices.at(0).firstSeen);
}

// The words of `text` in order.
std::string Sorted(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (std::istringstream in(text); in >> word;) words.push_back(word);
  std::sort(words.begin(), words.end());
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Shortens each row to the last three bytes of its MAC and its state: substr(9) drops the nine
// characters "02:5C:B1:". Rows keep the order they were written in, and a MAC text shorter than
// nine characters would make substr throw.
std::string States(const std::vector<DeviceRow>& rows) {
  std::string states;
  for (const DeviceRow& r : rows)
    states += (states.empty() ? "" : " ") + r.mac.substr(9) + "=" + DeviceStateName(r.state);
  return states;
}

// What time alone does: a step is a sighting (mac set), an adapter that
// starts or stops listening, or a sweep; each says the events and the rows'
// states it makes ("44:02:00=gone").
struct TimeStep {
  // Only kSee and kSweep are handed a change to fill, so the other three steps can show their
  // effect only in a later sweep.
  enum { kSee, kListen, kDeaf, kSweep, kResume } what;
  Millis time;
  // Null except for a sighting. Fields left out of a step's braces become null or empty, so
  // {kSweep, t} expects no events and no rows.
  const char* mac;
  const char* ip;
  std::string events;
  // Covers whole rows only; last-seen touches are not checked in these scenarios.
  std::string states;
};

TEST(EventRules, GoneConflictAndFlappingEndWithTime) {
  constexpr char kThird[] = "02:5C:B1:30:01:00";
  // Silence counts from the latest of the last sighting, the start of listening and a resume:
  // listening again at 1,800,000 gives nothing at 2,400,000 and `gone` at 2,400,001. The conflict
  // scenarios never call Listening, so no `gone` mixes in. With three MACs last heard at 1000,
  // 3000 and 4000, the conflict outlives the first one's silence, as two claimants remain at
  // 603,000, and ends at 603,001 when one is left. In the flapping scenario the damped change at
  // 4000 still restarts the count, so the end comes at 604,001.
  const std::vector<std::pair<const char*, std::vector<TimeStep>>> scenarios = {
      {"gone after the quiet time listening, back when heard",
       {{TimeStep::kListen, 0},
        {TimeStep::kSee, 1000, kMac, "10.0.0.7", "new", "44:02:00=online"},
        {TimeStep::kSweep, 1000 + kQuiet},
        {TimeStep::kSweep, 1001 + kQuiet, nullptr, nullptr, "gone", "44:02:00=gone"},
        {TimeStep::kSweep, 5 * kQuiet},
        {TimeStep::kSee, 6 * kQuiet, kMac, "10.0.0.7", "back", "44:02:00=online"}}},
      {"silence while the adapter is lost does not count",
       {{TimeStep::kListen, 0},
        {TimeStep::kSee, 0, kMac, "10.0.0.7", "new", "44:02:00=online"},
        {TimeStep::kDeaf, 1000},
        {TimeStep::kSweep, 3 * kQuiet},
        {TimeStep::kListen, 3 * kQuiet},
        {TimeStep::kSweep, 4 * kQuiet},
        {TimeStep::kSweep, 4 * kQuiet + 1, nullptr, nullptr, "gone", "44:02:00=gone"}}},
      {"time the watcher did not run (suspended) does not count",
       {{TimeStep::kListen, 0},
        {TimeStep::kSee, 1000, kMac, "10.0.0.7", "new", "44:02:00=online"},
        {TimeStep::kResume, 3 * kQuiet / 2},
        {TimeStep::kSweep, 2 * kQuiet},
        {TimeStep::kSweep, 5 * kQuiet / 2},
        {TimeStep::kSweep, 5 * kQuiet / 2 + 1, nullptr, nullptr, "gone", "44:02:00=gone"}}},
      {"a device on an adapter never listened on is never gone",
       {{TimeStep::kSee, 0, kMac, "10.0.0.7", "new", "44:02:00=online"},
        {TimeStep::kSweep, 3 * kQuiet}}},
      {"two MACs on one IP: one conflict, ended once when one side is silent a quiet time",
       {{TimeStep::kSee, 0, kMac, "10.0.0.7", "new", "44:02:00=online"},
        {TimeStep::kSee, 1000, kOther, "10.0.0.7", "new ip-conflict",
         "44:02:00=conflict 20:05:00=conflict"},
        {TimeStep::kSee, 2000, kMac, "10.0.0.7"},
        {TimeStep::kSee, 3000, kOther, "10.0.0.7"},
        {TimeStep::kSweep, 2000 + kQuiet},
        {TimeStep::kSweep, 2001 + kQuiet, nullptr, nullptr, "ip-conflict-ended", "BOTH_ONLINE"},
        {TimeStep::kSweep, 3002 + kQuiet}}},
      {"a conflict that lasts is said once; a probe's 0.0.0.0 is none; leaving the IP ends it",
       {{TimeStep::kSee, 0, kMac, "10.0.0.7", "new", "44:02:00=online"},
        {TimeStep::kSee, 1000, kOther, "10.0.0.7", "new ip-conflict",
         "44:02:00=conflict 20:05:00=conflict"},
        {TimeStep::kSee, kQuiet / 2, kOther, "10.0.0.7"},
        {TimeStep::kSee, kQuiet, kMac, "10.0.0.7"},
        {TimeStep::kSee, kQuiet + 1001, kOther, "10.0.0.7"},
        {TimeStep::kSweep, 3 * kQuiet / 2},
        {TimeStep::kSee, 3 * kQuiet / 2 + 1, kMac, "10.0.0.7"},
        {TimeStep::kSee, 3 * kQuiet / 2 + 2000, kThird, "0.0.0.0", "new", "30:01:00=online"},
        {TimeStep::kSee, 3 * kQuiet / 2 + 3000, kMac, "0.0.0.0", "ip-changed", "44:02:00=online"},
        {TimeStep::kSweep, 3 * kQuiet / 2 + 4000, nullptr, nullptr, "ip-conflict-ended",
         "20:05:00=online"}}},
      {"a third MAC joins the conflict once, naming the first; ended once for all",
       {{TimeStep::kSee, 0, kMac, "10.0.0.7", "new", "44:02:00=online"},
        {TimeStep::kSee, 1000, kOther, "10.0.0.7", "new ip-conflict",
         "44:02:00=conflict 20:05:00=conflict"},
        {TimeStep::kSee, 2000, kThird, "10.0.0.7", "new ip-conflict", "30:01:00=conflict"},
        {TimeStep::kSee, 3000, kMac, "10.0.0.7"},
        {TimeStep::kSee, 4000, kThird, "10.0.0.7"},
        {TimeStep::kSweep, 3000 + kQuiet},
        {TimeStep::kSweep, 3001 + kQuiet, nullptr, nullptr, "ip-conflict-ended",
         "THREE_ONLINE"}}},
      {"a device that left the IP is in no conflict over it",
       {{TimeStep::kSee, 0, kMac, "10.0.0.7", "new", "44:02:00=online"},
        {TimeStep::kSee, 1000, kMac, "10.0.0.8", "ip-changed", "44:02:00=online"},
        {TimeStep::kSee, 2000, kOther, "10.0.0.7", "new", "20:05:00=online"}}},
      {"flapping until a quiet time passes without a change",
       {{TimeStep::kSee, 0, kMac, "10.0.0.7", "new", "44:02:00=online"},
        {TimeStep::kSee, 1000, kMac, "10.0.0.8", "ip-changed", "44:02:00=online"},
        {TimeStep::kSee, 2000, kMac, "10.0.0.7", "ip-changed", "44:02:00=online"},
        {TimeStep::kSee, 3000, kMac, "10.0.0.8", "flapping", "44:02:00=flapping"},
        {TimeStep::kSee, 4000, kMac, "10.0.0.7"},
        {TimeStep::kSweep, 4000 + kQuiet},
        {TimeStep::kSweep, 4001 + kQuiet, nullptr, nullptr, "flapping-ended", "44:02:00=online"},
        {TimeStep::kSee, 4002 + kQuiet, kMac, "10.0.0.8", "ip-changed", "44:02:00=online"}}},
  };
  // Each scenario gets its own rules, and each step is checked right after it is played, so an
  // event that comes one step early or late fails at the step where it appears.
  for (const auto& [name, steps] : scenarios) {
    SCOPED_TRACE(name);
    EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const TimeStep& step = steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      InventoryChange change;
      switch (step.what) {
        case TimeStep::kSee: rules.See(Seen(step.mac, step.ip, "eth0", step.time), change); break;
        case TimeStep::kListen: rules.Listening("eth0", step.time); break;
        case TimeStep::kDeaf: rules.Deaf("eth0"); break;
        // Sweep takes the monotonic time first and the wall clock second; here they are the same.
        case TimeStep::kSweep: rules.Sweep(step.time, step.time, change); break;
        case TimeStep::kResume: rules.Resumed(step.time); break;
      }
      EXPECT_EQ(step.events, Kinds(change.events));
      // A sweep's rows come in no set order.
      if (step.states == "BOTH_ONLINE" || step.states == "THREE_ONLINE")
        EXPECT_EQ(step.states == "BOTH_ONLINE"
                      ? "20:05:00=online 44:02:00=online"
                      : "20:05:00=online 30:01:00=online 44:02:00=online",
                  Sorted(States(change.devices)));
      else
        EXPECT_EQ(step.states, States(change.devices));
    }
  }
}

// Gathers one long story in a single change and then checks what each kind of event carries. The
// expected order also fixes that one sweep tells the end of a conflict before it tells `gone`.
TEST(EventRules, GoneFlappingAndConflictEventsCarryTheirValues) {
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
  rules.Listening("eth0", 0);
  InventoryChange change;
  rules.See(Seen(kMac, "10.0.0.7", "eth0", 1000), change);
  rules.See(Seen(kOther, "10.0.0.7", "eth0", 2000), change);
  // kOther goes to .9, back to .7 and to .9 again. The first two make `ip-changed`, and the third
  // is the first damped change and makes `flapping`.
  for (Millis t : {3000, 4000, 5000})
    rules.See(Seen(kOther, t == 4000 ? "10.0.0.7" : "10.0.0.9", "eth0", t), change);
  // The first millisecond at which kMac, heard at 1000, has been silent for more than kQuiet.
  // kOther was heard at 5000, so it is neither gone nor done flapping.
  rules.Sweep(1001 + kQuiet, 1001 + kQuiet, change);
  // kOther left the IP twice: it rejoined the conflict without a second event.
  ASSERT_EQ("new new ip-conflict ip-changed ip-changed flapping ip-conflict-ended gone",
            Kinds(change.events));
  // The newcomer is the event's own MAC and the device that already held the IP is the other one.
  // The end event below names them the other way round.
  const EventRow& conflict = change.events[2];
  EXPECT_EQ((std::vector<std::string>{kOther, kMac, "10.0.0.7"}),
            (std::vector<std::string>{conflict.mac, conflict.otherMac, conflict.ip}));
  const EventRow& flapping = change.events[5];
  // The event carries the change that tipped the device into flapping, from .7 to .9 at 5000.
  EXPECT_EQ((std::vector<std::string>{"10.0.0.9", "10.0.0.7"}),
            (std::vector<std::string>{flapping.ip, flapping.oldIp}));
  EXPECT_EQ(5000, flapping.time);
  // Searched from the back because kOther has several rows in this change, and the last one holds
  // its final state.
  const auto flapperAt = std::find_if(change.devices.rbegin(), change.devices.rend(),
                                      [](const DeviceRow& r) { return r.mac == kOther; });
  ASSERT_NE(change.devices.rend(), flapperAt);
  const DeviceRow& flapper = *flapperAt;
  EXPECT_EQ(DeviceState::kFlapping, flapper.state);
  // The changes at 3000, 4000 and 5000 all count, including the one told as `flapping` instead of
  // `ip-changed`.
  EXPECT_EQ(3, flapper.changes);
  const EventRow& ended = change.events[6];
  EXPECT_EQ((std::vector<std::string>{kMac, kOther, "10.0.0.7"}),
            (std::vector<std::string>{ended.mac, ended.otherMac, ended.ip}));
  EXPECT_EQ(1001 + kQuiet, ended.time);
  const EventRow& gone = change.events[7];
  EXPECT_EQ(kMac, gone.mac);
  // The time of the last sighting, while `time` is that of the sweep that noticed the silence.
  EXPECT_EQ(1000, gone.silentSince);
  EXPECT_EQ(1001 + kQuiet, gone.time);
}

// A restart: a device stored gone is not gone again, the silence before the
// start does not count, and a flapping spell or a conflict stored goes on
// from the start, so that its end is said.
TEST(EventRules, RestartKeepsGoneAndStartsTheCountAgain) {
  constexpr char kThird[] = "02:5C:B1:30:01:00";
  constexpr char kFourth[] = "02:5C:B1:30:02:00";
  SensorState state;
  state.devices.push_back(DeviceRow{"s1", kMac, "VB85LT", "10.0.0.7", "eth0", 0, 1000,
                                    DeviceState::kGone});
  state.devices.push_back(DeviceRow{"s1", kOther, "RG-73", "10.0.0.8", "eth0", 0, 1000,
                                    DeviceState::kFlapping, 7});
  state.devices.push_back(DeviceRow{"s1", kThird, "", "10.0.0.9", "eth0", 0, 1000,
                                    DeviceState::kConflict});
  state.devices.push_back(DeviceRow{"s1", kFourth, "", "10.0.0.9", "eth0", 0, 1000,
                                    DeviceState::kConflict});
  // Far beyond the stored last-seen times of 1000, so counting silence from those would make
  // devices gone at the first sweep.
  const Millis start = 100 * kQuiet;
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, state, start);
  rules.Listening("eth0", start);
  InventoryChange change;
  rules.Sweep(start + 1000, start + 1000, change);
  EXPECT_TRUE(change.Empty());
  // kFourth claims its IP again, long after its stored last-seen time: no
  // back (it was not gone), no second ip-conflict, the conflict goes on.
  rules.See(Seen(kFourth, "10.0.0.9", "eth0", start + kQuiet / 2), change);
  // Only the events are checked here, as the sighting may still write a last-seen time; the change
  // is then emptied for the sweep.
  EXPECT_EQ("", Kinds(change.events));
  change = InventoryChange{};
  // One millisecond more than kQuiet after the start. kFourth was heard 300,001 ms ago and stays,
  // and kMac is already gone, so only kOther and kThird can go.
  rules.Sweep(start + kQuiet + 1, start + kQuiet + 1, change);
  ASSERT_EQ(4u, change.events.size()) << Kinds(change.events);
  EXPECT_EQ((std::vector<std::string>{"ip-conflict-ended", kFourth, kThird, "10.0.0.9"}),
            (std::vector<std::string>{EventKindName(change.events[0].kind), change.events[0].mac,
                                      change.events[0].otherMac, change.events[0].ip}));
  // Each device's events in order; the devices in no set order.
  std::multiset<std::string> rest;
  // Starts at 1 because the conflict's end, at 0, is checked above. A multiset keeps duplicates,
  // so an event told twice would show.
  for (std::size_t i = 1; i < change.events.size(); ++i)
    rest.insert(std::string(EventKindName(change.events[i].kind)) + " " + change.events[i].mac);
  EXPECT_EQ((std::multiset<std::string>{"flapping-ended " + std::string(kOther),
                                        "gone " + std::string(kOther),
                                        "gone " + std::string(kThird)}),
            rest);
  change = InventoryChange{};
  // The stored gone state has outlasted the sweeps, so the first sighting of kMac is a return.
  rules.See(Seen(kMac, "10.0.0.7", "eth0", start + 2 * kQuiet), change);
  EXPECT_EQ("back", Kinds(change.events));
}

// Many MACs on one IP: one conflict that each joins once, naming the first
// MAC; claims again make nothing; one end for all. The work per frame does
// not grow with the claimants (bench/gone_sweep prints it).
TEST(EventRules, ManyMacsOnOneIpMakeOneConflict) {
  constexpr int kMacs = 3000;
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
  rules.Listening("eth0", 0);
  const auto mac = [](int n) { return Sighting{0x025CB1700000ULL + static_cast<std::uint64_t>(n),
                                               0x0A000032, "eth0", 0, 0}; };
  InventoryChange change;
  for (int round = 0; round < 3; ++round)
    for (int n = 0; n < kMacs; ++n) {
      Sighting s = mac(n);
      // Frames come 1 ms apart, from 1000 to 9999. Each MAC claims the IP three times, 3 s apart,
      // and rounds two and three must add no conflict event.
      s.time = s.clock = 1000 + round * kMacs + n;
      rules.See(s, change);
    }
  std::set<std::string> joined;
  std::size_t conflicts = 0;
  for (const EventRow& e : change.events) {
    if (e.kind != EventKind::kIpConflict) continue;
    ++conflicts;
    // insert().second is false for a MAC already in the set, which would mean it joined twice.
    EXPECT_TRUE(joined.insert(e.mac).second) << e.mac << " named twice";
    EXPECT_EQ("02:5C:B1:70:00:00", e.otherMac);
    EXPECT_EQ("10.0.0.50", e.ip);
  }
  // One fewer than the MACs: the first had nobody to conflict with when it claimed the IP.
  EXPECT_EQ(static_cast<std::size_t>(kMacs - 1), conflicts);
  EXPECT_EQ(0u, joined.count("02:5C:B1:70:00:00"));
  // Everyone but the last falls silent.
  change = InventoryChange{};
  const Millis last = 1000 + 3 * kMacs;
  // t takes 10,000, 160,000, 310,000, 460,000 and 610,000. The silent MACs were last heard between
  // 7000 and 9998, so all are still within kQuiet at 460,000 and all are past it at 610,000, and
  // one sweep has to end the conflict for everyone.
  for (Millis t = last; t <= last + kQuiet + 2 * kMacs; t += kQuiet / 4) {
    Sighting s = mac(kMacs - 1);
    s.time = s.clock = t;
    // Heard just before each sweep, so the last MAC stays the one claimant left.
    rules.See(s, change);
    rules.Sweep(t, t, change);
  }
  std::size_t ended = 0, conflictRows = 0;
  for (const EventRow& e : change.events) ended += e.kind == EventKind::kIpConflictEnded;
  EXPECT_EQ(1u, ended);
  for (const DeviceRow& r : change.devices) conflictRows += r.state == DeviceState::kConflict;
  EXPECT_EQ(0u, conflictRows);
}

// Time is judged on the monotonic clock alone, and rows and events are
// stamped with the wall clock, whatever it does: a step forward makes no one
// gone, a step back loses no change.
TEST(EventRules, TimeIsJudgedOnTheMonotonicClockAndStampedWithTheWallClock) {
  constexpr Millis kWall = 1'765'000'000'000;
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
  rules.Listening("eth0", 0);
  InventoryChange change;
  // Gives a sighting separate wall and monotonic times, and adds to the same change as the sweeps,
  // so the checks below see the whole run.
  const auto see = [&](const char* ip, Millis wall, Millis clock) {
    Sighting s = Seen(kMac, ip, "eth0", wall);
    s.clock = clock;
    rules.See(s, change);
  };
  see("10.0.0.7", kWall, 1000);
  // The wall clock 15 minutes on, then 30 back.
  rules.Sweep(2000, kWall + 15 * kMinute, change);
  // By the wall clock this sighting is older than the first one, but the monotonic clock has moved
  // on by 2 s, so the IP change must still be told.
  see("10.0.0.8", kWall - 15 * kMinute, 3000);
  // Exactly kQuiet after the sighting at 3000 on the monotonic clock, so still no `gone`; the
  // sweep at 3001 + kQuiet makes it.
  rules.Sweep(3000 + kQuiet, kWall + kQuiet, change);
  ASSERT_EQ("new ip-changed", Kinds(change.events));
  EXPECT_EQ(kWall - 15 * kMinute, change.events[1].time);
  EXPECT_EQ("10.0.0.7", change.events[1].oldIp);
  // The last-seen time may lie before the first-seen time: both are kept as the wall clock gave
  // them and not put in order.
  EXPECT_EQ(kWall - 15 * kMinute, change.devices.back().lastSeen);
  EXPECT_EQ(kWall, change.devices.back().firstSeen);
  rules.Sweep(3001 + kQuiet, kWall + 2 * kQuiet, change);
  ASSERT_EQ("new ip-changed gone", Kinds(change.events));
  EXPECT_EQ(kWall + 2 * kQuiet, change.events[2].time);
  // A wall-clock stamp as well: that of the last sighting, not its monotonic 3000.
  EXPECT_EQ(kWall - 15 * kMinute, change.events[2].silentSince);
}

TEST(EventRules, MacAndIpv4TextsRoundTrip) {
  std::uint64_t key = 0;
  // Mixed case is accepted on reading and comes back in upper case, so only the number survives
  // the round trip, not the spelling.
  ASSERT_TRUE(MacKey("02:5c:B1:0a:FF:00", key));
  EXPECT_EQ("02:5C:B1:0A:FF:00", MacText(key));
  std::uint32_t ip = 0;
  ASSERT_TRUE(Ipv4Value("192.168.1.255", ip));
  EXPECT_EQ("192.168.1.255", Ipv4Text(ip));
  // Too few parts, a trailing dot, an empty part, a part too large, letters and no text at all.
  for (const char* bad : {"1.2.3", "1.2.3.4.", "1..2.3", "1.2.3.1000", "a.b.c.d", ""})
    EXPECT_FALSE(Ipv4Value(bad, ip)) << bad;
  // Five groups, a last group of three digits, dashes instead of colons, and no text at all.
  for (const char* bad : {"02:5C:B1:0A:FF", "02:5C:B1:0A:FF:001", "02-5C-B1-0A-FF-00", ""})
    EXPECT_FALSE(MacKey(bad, key)) << bad;
}

}  // namespace
}  // namespace quillan::inventory
