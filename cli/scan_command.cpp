#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "scan_adapters.h"
#include "cli_scan_sink.h"
#include "commands.h"
#include "followed_adapters.h"
#include "kernel_filter.h"
#include "live_capture.h"
#include "messages.h"
#include "scan_session.h"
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

std::string StillLost(const std::vector<AdapterStats>& stats) {
  std::vector<std::string> names;
  for (const AdapterStats& s : stats)
    if (s.lostAtEnd) names.push_back(s.adapter);
  return JoinNames(names);
}

// With the kernel filter, the adapters' counts are of the frames it passed.
void PrintSummary(const CliScanSink& sink, const PacketCounters& counters, bool everyFrame) {
  PrintMessage(std::to_string(sink.DevicesFound()) + " device" +
               (sink.DevicesFound() == 1 ? "" : "s") + " found, " +
               std::to_string(counters.totalPacket) + " frames decoded" +
               (everyFrame ? " (every frame)"
                           : " (kernel filter: only frames that can show a device)"));
  PrintAdapterSummary(sink.Stats());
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
  if (!ListCaptureAdapters(listed, error))
    return Fail("cannot list the capture adapters: " + error);
  const AdapterChoice choice = ChooseAdapters(listed, options.interfaces, ProbeAdapter);
  PrintVerdicts(choice);
  if (!choice.error.empty()) return Fail(choice.error);

  ActivityLog log;
  if (!options.logPath.empty() && !log.Open(options.logPath.c_str()))
    return Fail("cannot open the log file " + options.logPath + ": " + ErrorText(errno));

  // The log's entries and counters need every frame; a scan without one
  // needs only those that can show a device.
  const bool everyFrame = options.everyFrame || log.IsOpen();
  const CaptureSetup setup{options.bufferMiB,
                           everyFrame ? std::string() : DeviceFrameFilter(TagReading::kVlanTags)};
  CliScanSink sink(choice.use, !options.interfaces.empty(), options.json,
                   log.IsOpen() ? &log : nullptr);
  ScanSession scan(sink);
  ScanStart start;
  start.adapters = choice.use;
  start.open = [setup](const std::string& name, char* errbuf) {
    return OpenLiveCapture(name, setup, errbuf);
  };
  // Adapters come and go (a pulled USB adapter, a VPN's link): a scan of
  // every adapter takes the new ones too.
  start.followAdapters = true;
  start.tags = TagReading::kVlanTags;
  if (options.interfaces.empty()) start.adopt = AdoptableLater;
  // A worker that gave up has said why through the sink.
  if (scan.Start(std::move(start)) != ScanSession::StartResult::kCapturing)
    return kExitFailure;
  PrintMessage("scanning on " + JoinNames(choice.use) +
               (options.seconds > 0 ? "" : "; Ctrl-C stops"));
  signals.Wait(options.seconds);
  scan.RequestStop();
  scan.WaitEnded();
  log.Close();
  PrintSummary(sink, scan.Counters(), everyFrame);
  const std::string stillLost = StillLost(sink.Stats());
  // A reader that stopped reading (`quillan scan | head -1`) is not a fault.
  if (sink.OutputFailed() && sink.OutputError() != EPIPE)
    return Fail("cannot write the output: " + ErrorText(sink.OutputError()));
  if (!stillLost.empty()) return Fail("the scan ended with " + stillLost + " lost");
  return kExitOk;
}

}  // namespace quillan::cli
