#include <cerrno>
#include <csignal>
#include <cstdio>

#include "scan_adapters.h"
#include "cli_scan_host.h"
#include "commands.h"
#include "kernel_filter.h"
#include "messages.h"
#include "scan_worker.h"
#include "stop_signals.h"

namespace quillan::cli {
namespace {

void PrintVerdicts(const AdapterChoice& choice) {
  for (const AdapterVerdict& v : choice.verdicts)
    PrintMessage(v.use ? "using " + v.name : "skipping " + v.name + ": " + v.reason);
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : ", ") + n;
  return joined;
}

// With the kernel filter, the adapters' counts are of the frames it passed.
void PrintSummary(const CliScanHost& host, bool everyFrame) {
  PrintMessage(std::to_string(host.DevicesFound()) + " device" +
               (host.DevicesFound() == 1 ? "" : "s") + " found, " +
               std::to_string(ScanCounters().totalPacket) + " frames decoded" +
               (everyFrame ? " (every frame)"
                           : " (kernel filter: only frames that can show a device)"));
  for (const AdapterStats& s : host.Stats()) {
    if (!s.valid) {
      PrintMessage(s.adapter + ": no capture statistics");
      continue;
    }
    PrintMessage(s.adapter + ": " + std::to_string(s.received) + " received, " +
                 std::to_string(s.dropped) + " dropped, " +
                 std::to_string(s.ifDropped) + " dropped by the interface");
  }
}

}  // namespace

int RunScan(const ScanOptions& options) {
  // Before any thread starts, so that only Wait below ever takes them.
  StopSignals signals;
  // A reader that goes away shows as a failed write, which ends the scan
  // cleanly, rather than as a signal that kills the program mid-log.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<ListedAdapter> listed;
  std::string error;
  if (!ListCaptureAdapters(listed, error)) return Fail(error);
  const AdapterChoice choice = ChooseAdapters(listed, options.interfaces, ProbeAdapter);
  PrintVerdicts(choice);
  if (!choice.error.empty()) return Fail(choice.error);

  ActivityLog log;
  if (!options.logPath.empty() && !log.Open(options.logPath.c_str()))
    return Fail("cannot open the log file " + options.logPath + ": " + ErrorText(errno));

  // The log's entries and counters need every frame; a scan without one
  // needs only those that can show a device.
  const bool everyFrame = options.everyFrame || log.IsOpen();
  CaptureSetup setup{options.bufferMiB, everyFrame ? std::string() : DeviceFrameFilter()};
  CliScanHost host(choice.use, options.json, log.IsOpen() ? &log : nullptr, setup);
  ScanThread scan(host);
  // A worker that gave up has said why through ShowError.
  if (!scan.Capturing()) return kExitFailure;
  PrintMessage("scanning on " + JoinNames(choice.use) +
               (options.seconds > 0 ? "" : "; Ctrl-C stops"));
  signals.Wait(options.seconds);
  scan.Stop();
  log.Close();
  PrintSummary(host, everyFrame);
  // A reader that stopped reading (`quillan scan | head -1`) is not a fault.
  if (host.OutputFailed() && host.OutputError() != EPIPE)
    return Fail("cannot write the output: " + ErrorText(host.OutputError()));
  return kExitOk;
}

}  // namespace quillan::cli
