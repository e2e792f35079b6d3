/*
 * Carries a scan's results onward: devices to the window as messages, text to the log, failures to
 * message boxes. DeviceFound blocks until the window answers or the time limit passes.
 */
#include "marlin_scan_sink.h"

#include "message_box.h"

namespace quillan {

void MarlinScanSink::DeviceFound(int slot, const PacketSummary& record, const FrameSender&) {
  (void)slot;
  PacketSummary* copy = reports_.New(record);
  DWORD_PTR answer = 0;
  const LRESULT sent = SendMessageTimeoutA(window_, message_, reinterpret_cast<WPARAM>(copy), 0,
                                           SMTO_BLOCK, kReportTimeoutMs, &answer);
  using Result = DeviceReports::SendResult;
  // A timeout is kept apart from a vanished window, because after a timeout the handler may still
  // run and read the copy.
  if (sent != 0)
    reports_.Sent(copy, Result::kAnswered);
  else
    reports_.Sent(copy, GetLastError() == ERROR_INVALID_WINDOW_HANDLE ? Result::kNoWindow
                                                                      : Result::kTimedOut);
}

void MarlinScanSink::LogLine(const char* text) { log_.WriteLogLine(text); }

void MarlinScanSink::Ended(const std::vector<AdapterStats>& stats) {
  (void)stats;
  log_.Flush();
}

void MarlinScanSink::Error(const ScanError& error) {
  ShowMessage(nullptr, ScanErrorText(error).c_str(), kWorkerErrorCaption);
}

}  // namespace quillan
