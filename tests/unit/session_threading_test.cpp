// What the scan session's threading promises on every platform; the same
// program runs natively and under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "session_threading.h"

namespace quillan {
namespace {

using namespace std::chrono_literals;

// A procedure that runs until it is let go, then notes that it returned.
struct Held {
  // Both flags are atomic because the test's thread and the procedure's thread share them without
  // a lock.
  std::atomic<bool> letGo{false};
  std::atomic<bool> returned{false};
  static void Run(void* self) {
    auto& h = *static_cast<Held*>(self);
    while (!h.letGo.load()) std::this_thread::sleep_for(1ms);
    // Set last, so a test that finds it true right after a wait knows that the wait really lasted
    // until the procedure's end.
    h.returned = true;
  }
};

// The helper thread is detached and holds a reference, so held must live until letGo is stored.
// The callers ensure this by waiting for Run, which cannot return earlier.
void LetGoAfter(Held& held, std::chrono::milliseconds delay) {
  std::thread([&held, delay] {
    std::this_thread::sleep_for(delay);
    held.letGo = true;
  }).detach();
}

TEST(SessionThread, RunsTheProcedureAndExistsUntilClosed) {
  SessionThread thread;
  EXPECT_FALSE(thread.Exists());
  EXPECT_FALSE(thread.Running());
  Held held;
  ASSERT_TRUE(thread.Begin(&Held::Run, &held));
  EXPECT_TRUE(thread.Exists());
  // This cannot race with the thread's end, since Run loops until letGo is set below.
  EXPECT_TRUE(thread.Running());
  held.letGo = true;
  thread.WaitEnded();
  EXPECT_TRUE(held.returned);
  EXPECT_FALSE(thread.Running());
  EXPECT_TRUE(thread.Exists()) << "an ended thread is let go of only by Close";
  thread.Close();
  EXPECT_FALSE(thread.Exists());
}

TEST(SessionThread, CloseWaitsForAThreadThatStillRuns) {
  SessionThread thread;
  Held held;
  ASSERT_TRUE(thread.Begin(&Held::Run, &held));
  // The delay keeps the procedure running when Close is called; a Close that did not wait would
  // find returned still false.
  LetGoAfter(held, 50ms);
  thread.Close();
  EXPECT_TRUE(held.returned);
  EXPECT_FALSE(thread.Exists());
}

TEST(SessionThread, EndingTheObjectWaitsForItsThread) {
  Held held;
  {
    // The inner block ends the thread object while held is still alive, so its flag can be read
    // afterwards.
    SessionThread thread;
    ASSERT_TRUE(thread.Begin(&Held::Run, &held));
    LetGoAfter(held, 50ms);
  }
  EXPECT_TRUE(held.returned);
}

TEST(SessionThread, BeginsAgainAfterAnEnd) {
  SessionThread thread;
  for (int round = 0; round < 2; ++round) {
    Held held;
    // Let go beforehand, so Run returns without help. The second round begins with no Close in
    // between: a thread that has ended must not stand in the way of a new one.
    held.letGo = true;
    ASSERT_TRUE(thread.Begin(&Held::Run, &held)) << round;
    thread.WaitEnded();
    EXPECT_TRUE(held.returned) << round;
  }
}

// A write made under the lock by one thread reaches the other's next read,
// as a stop reaches the worker.
TEST(StopFlag, AWriteUnderTheLockReachesTheOtherThreadsRead) {
  SessionLock lock;
  std::atomic<bool> flag{false};
  std::atomic<bool> sawIt{false};
  SessionThread reader;
  // Begin passes the procedure one pointer, so the references travel together in a struct.
  struct Reading {
    SessionLock& lock;
    std::atomic<bool>& flag;
    std::atomic<bool>& sawIt;
  } reading{lock, flag, sawIt};
  ASSERT_TRUE(reader.Begin(
      [](void* r) {
        auto& x = *static_cast<Reading*>(r);
        // The limit lets a reader that never sees the flag end with sawIt false, instead of
        // hanging the test.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until)
          if (ReadStopFlag(x.lock, x.flag)) {
            x.sawIt = true;
            return;
          }
      },
      &reading));
  // Gives the reader time to read the flag while it is still false, so that the write comes in the
  // middle of its loop.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ReadStopFlag(lock, flag));
  lock.Enter();
  flag.store(true);
  lock.Leave();
  reader.WaitEnded();
  EXPECT_TRUE(sawIt);
  EXPECT_TRUE(ReadStopFlag(lock, flag));
}

TEST(StartSignal, WaitReturnsOnceSetAndAfterAResetWaitsForTheNextSet) {
  StartSignal signal;
  signal.Reset();
  signal.Set();
  signal.Wait();  // set before: returns at once

  signal.Reset();
  std::atomic<bool> set{false};
  struct Setting {
    StartSignal& signal;
    std::atomic<bool>& set;
  } setting{signal, set};
  SessionThread setter;
  ASSERT_TRUE(setter.Begin(
      [](void* s) {
        std::this_thread::sleep_for(50ms);
        auto& x = *static_cast<Setting*>(s);
        // Stored before the signal is set; in the other order Wait could return while the flag was
        // still false.
        x.set = true;
        x.signal.Set();
      },
      &setting));
  signal.Wait();
  EXPECT_TRUE(set);
  // Wait can return while the setter is still inside Set, so its thread is waited for before the
  // signal goes away.
  setter.Close();
}

}  // namespace
}  // namespace quillan
