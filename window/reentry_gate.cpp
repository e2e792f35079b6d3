#include "reentry_gate.h"

namespace quillan {

bool ReentryGate::Refuses(WindowInput input) const {
  switch (input) {
    case WindowInput::kStopCommand:
      return m_closing;  // it only sets the flag; anything else would nest
    case WindowInput::kCommand:
    case WindowInput::kAboutCommand:
    case WindowInput::kRightClick:
      return m_closing || Reentered();
    case WindowInput::kSystemCommand:
      // Moving, sizing and the like run no dialog: only a wait keeps them out.
      return m_closing || m_waitingForWorker();
    case WindowInput::kAlwaysTaken:
    case WindowInput::kOther:
      return false;
  }
  return false;
}

bool ReentryGate::BeginWayOut(WayOut wayOut) {
  m_closing = true;
  if (!Reentered()) return true;
  if (!m_putOff) m_putOff = wayOut;
  return false;
}

std::optional<WayOut> ReentryGate::TakePutOffWayOut() {
  if (Reentered()) return std::nullopt;
  std::optional<WayOut> wayOut;
  wayOut.swap(m_putOff);
  return wayOut;
}

bool ReentryGate::BeginShutDown() {
  m_closing = true;
  return !m_shutDown;
}

}  // namespace quillan
