// The main window's rules for messages that reach it from inside its own
// waits and modal runs, and for its ways out. While the window's thread waits
// for the scan worker, or runs a modal dialog or box over the window, messages
// reach the window from inside that wait or run. Commands that would start
// another wait or run, or that would touch the scan, are refused then; a way
// out is put off until the wait or run has returned, and the window asks open
// dialogs to end so it comes soon. Once a way out has begun, no command is
// taken. Portable: the window sorts its messages into WindowInput first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace quillan {

// A message to the main window, as far as these rules tell messages apart.
enum class WindowInput {
  kAlwaysTaken,    // a control's notification, OK, a way out, the system close
  kStopCommand,    // the stop command: it only sets the stop flag
  kCommand,        // any other command
  kAboutCommand,   // the system menu's About item, which runs a modal box
  kSystemCommand,  // any other system-menu command
  kRightClick,     // a right click on a list, which runs a popup menu loop
  kOther,          // everything else
};

// A way out as the window's message that asked for it, to post again later.
struct WayOut {
  unsigned message = 0;
  std::uintptr_t wParam = 0;
};

class ReentryGate {
 public:
  // `waitingForWorker` tells whether the window's thread is inside a wait
  // for the scan worker.
  explicit ReentryGate(std::function<bool()> waitingForWorker)
      : m_waitingForWorker(std::move(waitingForWorker)) {}

  // Inside a wait for the worker or a modal run.
  bool Reentered() const { return m_waitingForWorker() || m_modalRuns > 0; }
  // A way out has begun.
  bool Closing() const { return m_closing; }
  int ModalRuns() const { return m_modalRuns; }

  bool Refuses(WindowInput input) const;
  // A scan may start: no way out has begun and nothing is waited for.
  bool MayStartScan() const { return !m_closing && !Reentered(); }

  void EnterModalRun() { ++m_modalRuns; }
  void LeaveModalRun() { --m_modalRuns; }

  // A way out is asked for. True when it can go on now; otherwise the first
  // one asked for is kept until TakePutOffWayOut hands it back.
  bool BeginWayOut(WayOut wayOut);
  // The way out put off, once nothing is waited for any more; taken once.
  std::optional<WayOut> TakePutOffWayOut();

  // The close sequence: true the first time only (it then runs once), and
  // every way out counts as begun from here on.
  bool BeginShutDown();
  void FinishShutDown() { m_shutDown = true; }

 private:
  std::function<bool()> m_waitingForWorker;
  bool m_closing = false;
  bool m_shutDown = false;
  int m_modalRuns = 0;
  std::optional<WayOut> m_putOff;
};

}  // namespace quillan
