// The main window's re-entry and exit rules, without a window: which input
// each state refuses, and how a way out is put off and handed back.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

#include "reentry_gate.h"

namespace quillan {
namespace {

constexpr WindowInput kInputs[] = {
    WindowInput::kAlwaysTaken, WindowInput::kStopCommand,   WindowInput::kCommand,
    WindowInput::kAboutCommand, WindowInput::kSystemCommand, WindowInput::kRightClick,
    WindowInput::kOther,
};

// The callable captures this, so a test can change `waiting` after construction and the gate sees
// the new value at its next question. A copied Gate would go on reading the original's flag.
struct Gate {
  bool waiting = false;
  ReentryGate gate{[this] { return waiting; }};
};

// The inputs refused, as letters in the order of kInputs: A always taken,
// S stop, C command, B About box, Y other system command, R right click,
// O other.
std::string Refused(const ReentryGate& gate) {
  // One letter for each entry of kInputs, matched by index alone; an input added to or moved in
  // one array needs the same change in the other.
  static constexpr char kLetters[] = "ASCBYRO";
  std::string refused;
  for (std::size_t i = 0; i < std::size(kInputs); ++i)
    if (gate.Refuses(kInputs[i])) refused += kLetters[i];
  return refused;
}

// `refused` is compared as a whole string, so its letters must stand in the order of kInputs:
// "CBYR" matches, "CYBR" would not.
struct StateCase {
  const char* name;
  bool waiting;
  int modalRuns;
  bool closing;
  const char* refused;
  bool mayStartScan;
};

// The rows differ in S and Y: a modal run alone still lets Y through, a wait for the worker
// refuses it, and only closing refuses S as well. A and O pass in each row.
const StateCase kStates[] = {
    {"Idle", false, 0, false, "", true},
    {"WaitingForWorker", true, 0, false, "CBYR", false},
    {"InModalRun", false, 1, false, "CBR", false},
    {"InTwoModalRuns", false, 2, false, "CBR", false},
    {"WaitingInModalRun", true, 1, false, "CBYR", false},
    {"Closing", false, 0, true, "SCBYR", false},
    {"ClosingInModalRun", false, 1, true, "SCBYR", false},
};

class GateStates : public testing::TestWithParam<StateCase> {};

TEST_P(GateStates, RefuseTheirInputs) {
  const StateCase& c = GetParam();
  Gate g;
  for (int i = 0; i < c.modalRuns; ++i) g.gate.EnterModalRun();
  if (c.closing) g.gate.BeginShutDown();
  g.waiting = c.waiting;
  EXPECT_EQ(c.refused, Refused(g.gate));
  EXPECT_EQ(c.mayStartScan, g.gate.MayStartScan());
  // Closing by itself does not count as re-entry: the "Closing" row expects false here,
  // "ClosingInModalRun" true because of its run.
  EXPECT_EQ(c.waiting || c.modalRuns > 0, g.gate.Reentered());
  EXPECT_EQ(c.closing, g.gate.Closing());
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(ReentryGate, GateStates, testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

// True tells the caller to go on with the way out itself; nothing is stored, so there is nothing
// to hand back later.
TEST(ReentryGate, AWayOutGoesOnAtOnceWhenNothingIsWaitedFor) {
  Gate g;
  EXPECT_TRUE(g.gate.BeginWayOut({16, 0}));
  EXPECT_TRUE(g.gate.Closing());
  EXPECT_FALSE(g.gate.TakePutOffWayOut());
  EXPECT_EQ("SCBYR", Refused(g.gate));
}

// Modal runs are counted: after two entries the first leave still holds the way out back, and the
// second releases it. Closing holds from the moment of asking, not from the release.
TEST(ReentryGate, AWayOutInAModalRunIsPutOffUntilTheLastRunEnds) {
  Gate g;
  g.gate.EnterModalRun();
  g.gate.EnterModalRun();
  EXPECT_FALSE(g.gate.BeginWayOut({273, 2}));
  EXPECT_TRUE(g.gate.Closing());
  EXPECT_FALSE(g.gate.TakePutOffWayOut());
  g.gate.LeaveModalRun();
  EXPECT_FALSE(g.gate.TakePutOffWayOut());
  g.gate.LeaveModalRun();
  const std::optional<WayOut> wayOut = g.gate.TakePutOffWayOut();
  ASSERT_TRUE(wayOut);
  EXPECT_EQ(273u, wayOut->message);
  EXPECT_EQ(2u, wayOut->wParam);
  EXPECT_FALSE(g.gate.TakePutOffWayOut()) << "handed back once only";
}

// The second request, {273, 2}, is dropped and {16, 0} comes back. No call announces the end of
// the wait; the gate asks its callable again when the way out is taken.
TEST(ReentryGate, AWayOutDuringTheWaitForTheWorkerKeepsTheFirstAskedFor) {
  Gate g;
  g.waiting = true;
  EXPECT_FALSE(g.gate.BeginWayOut({16, 0}));
  EXPECT_FALSE(g.gate.BeginWayOut({273, 2}));
  EXPECT_FALSE(g.gate.TakePutOffWayOut());
  g.waiting = false;
  const std::optional<WayOut> wayOut = g.gate.TakePutOffWayOut();
  ASSERT_TRUE(wayOut);
  EXPECT_EQ(16u, wayOut->message);
  EXPECT_EQ(0u, wayOut->wParam);
}

// The second BeginShutDown is refused even though FinishShutDown has run, so finishing does not
// reset the gate for another round.
TEST(ReentryGate, TheCloseSequenceRunsOnceAndClosesTheWindowToCommands) {
  Gate g;
  EXPECT_TRUE(g.gate.BeginShutDown());
  g.gate.FinishShutDown();
  EXPECT_FALSE(g.gate.BeginShutDown());
  EXPECT_TRUE(g.gate.Closing());
  EXPECT_FALSE(g.gate.MayStartScan());
  EXPECT_TRUE(g.gate.BeginWayOut({16, 0})) << "after the close sequence a way out goes on";
}

}  // namespace
}  // namespace quillan
