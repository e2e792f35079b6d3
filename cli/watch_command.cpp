#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <memory>

#include "cli_scan_sink.h"
#include "commands.h"
#include "control_text.h"
#include "event_program.h"
#include "event_program_fields.h"
#include "event_rules.h"
#include "followed_adapters.h"
#include "inventory_lines.h"
#include "inventory_store.h"
#include "inventory_writer.h"
#include "kernel_filter.h"
#include "live_capture.h"
#include "messages.h"
#include "postgres_connection.h"
#include "scan_adapters.h"
#include "scan_session.h"
#include "stop_signals.h"
#include "usage_text.h"
#include "time_input.h"
#include "watch_clock.h"
#include "watch_heartbeat.h"
#include "watch_store.h"
#include "watch_sink.h"

namespace quillan::cli {
namespace {

// How often the main thread looks whether the writer has failed.
constexpr double kFailureLookSeconds = 0.25;
// How often time alone is looked at: devices gone, conflicts and flapping
// ended are said within this much of their moment.
constexpr int kSweepEveryLooks = 4;

std::string HostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// Prints and passes on the events of each committed batch, on the writer's
// thread: nothing is shown before it is stored.
class CommittedOutput {
 public:
  CommittedOutput(bool json, EventProgram* program) : json_(json), program_(program) {}

  void Take(const std::vector<inventory::EventRow>& events) {
    for (const inventory::EventRow& e : events) {
      WriteEventLine(out_, e, json_ ? RowFormat::kJson : RowFormat::kText);
      if (program_ != nullptr) program_->Run(EventProgramRun(e));
      ++events_;
    }
    out_.Flush();
  }
  std::size_t Events() const { return events_; }  // from any thread
  bool OutputFailed() const { return out_.Failed(); }
  int OutputError() const { return out_.Error(); }

 private:
  bool json_;
  EventProgram* program_;
  OutputBuffer out_{1};
  std::atomic<std::size_t> events_{0};
};

// How the inventory is named in messages: a connection without its details.
std::string InventoryLabel(const std::string& db) {
  return inventory::IsPostgresLocation(db) ? inventory::ConnectionLabel(db) : db;
}

// What the command line alone cannot tell: a fault here is wrong usage,
// said before anything is opened.
std::string UsageFault(const std::string& sensor) {
  if (!IsPlainText(sensor))
    return "the sensor name must be UTF-8 text without control characters";
  return "";
}

}  // namespace

int RunWatch(const WatchOptions& options) {
  StopSignals signals;
  // A reader that goes away costs the printed lines, not the inventory.
  std::signal(SIGPIPE, SIG_IGN);

  std::string error;
  const inventory::Millis started = text::NowMillis();
  const std::string sensor = options.sensor.empty() ? HostName() : options.sensor;
  if (const std::string fault = UsageFault(sensor); !fault.empty()) {
    PrintMessage(fault + "; " + UsageHint("watch"));
    return kExitUsage;
  }
  if (!options.program.empty()) {
    if (const std::string fault = ProgramFault(options.program); !fault.empty())
      return Fail("--exec: cannot run " + fault);
  }
  const std::string inventoryFile = kDefaultInventory;
  std::unique_ptr<inventory::StoreWriter> store = inventory::OpenWatchStore(
      {options.db, sensor, options.spool, (options.spoolLimitMiB > 0 ? options.spoolLimitMiB : kDefaultSpoolLimitMiB) * 1024 * 1024,
       inventoryFile.substr(0, inventoryFile.rfind('/')),
       [](const std::string& line) { PrintMessage(line); }},
      error);
  if (store == nullptr) return Fail("cannot open the inventory " + error);
  inventory::SensorState state;
  if (!store->LoadSensor(sensor, state, error)) return Fail("cannot read the inventory " + error);
  inventory::EventRules rules(sensor, inventory::RuleTimes{options.quietAfterMs}, state,
                              MonotonicMillis());

  std::vector<ListedAdapter> listed;
  if (!ListCaptureAdapters(listed, error))
    return Fail("cannot list the capture adapters: " + error);
  const AdapterChoice choice = ChooseAdapters(listed, options.interfaces, ProbeAdapter);
  for (const AdapterVerdict& v : choice.verdicts)
    PrintMessage(v.use ? "using " + v.name : "skipping " + v.name + ": " + v.reason);
  if (!choice.error.empty()) return Fail(choice.error);

  std::unique_ptr<EventProgram> program;
  if (!options.program.empty()) program = std::make_unique<EventProgram>(options.program);
  CommittedOutput output(options.json, program.get());
  inventory::InventoryWriter writer(
      *store, [&output](const std::vector<inventory::EventRow>& events) { output.Take(events); });
  WatchSink sink(choice.use, !options.interfaces.empty(), rules, writer);
  ScanSession scan(sink);
  ScanStart start;
  start.adapters = choice.use;
  start.everySighting = true;
  // Adapters come and go; a watcher of every adapter takes the new ones too.
  start.followAdapters = true;
  start.tags = TagReading::kVlanTags;
  if (options.interfaces.empty()) start.adopt = AdoptableLater;
  const CaptureSetup setup{options.bufferMiB, DeviceFrameFilter(TagReading::kVlanTags)};
  start.open = [setup](const std::string& name, char* errbuf) {
    return OpenLiveCapture(name, setup, errbuf);
  };
  sink.Listening(choice.use);
  if (scan.Start(std::move(start)) != ScanSession::StartResult::kCapturing) return kExitFailure;
  PrintMessage("watching as " + sensor + ", " + std::to_string(rules.DeviceCount()) +
               " devices known, inventory " + InventoryLabel(options.db) + "; Ctrl-C stops");
  HeartbeatClock heartbeats(sensor, started);
  // A heartbeat goes in the writer's next short transaction, as changes do.
  const auto beat = [&](bool running, inventory::Millis time) {
    inventory::InventoryChange change;
    change.heartbeats.push_back(heartbeats.Beat(time, running));
    sink.FillHeartbeat(change.heartbeats.back());
    change.heartbeats.back().events = static_cast<std::int64_t>(output.Events());
    writer.Hand(change);
  };
  // Time is judged on the monotonic clock, read with the wall clock at each
  // look: a sweep never judges by a reading older than the pause it follows.
  WatchClock clock(static_cast<inventory::Millis>(kFailureLookSeconds * 1000));
  for (int look = 1; !writer.Failed(); ++look) {
    const WatchClock::Look now = clock.Next();
    if (now.resumed) sink.Resumed(now.clock);
    if (now.stepMs != 0)
      PrintMessage(StepText(now.stepMs) +
                   "; events are stamped with it, silence is judged on the monotonic clock");
    sink.FollowCarrier(now.clock);
    if (heartbeats.Due(now.clock, sink.TakeListeningChange())) beat(true, now.time);
    if (look % kSweepEveryLooks == 0) sink.Sweep(now.clock, now.time);
    if (signals.Wait(kFailureLookSeconds) != 0) break;
  }
  // The runs' grace time passes while the capture and the writer end.
  if (program != nullptr) program->End();
  scan.RequestStop();
  scan.WaitEnded();
  beat(false, text::NowMillis());
  const bool written = writer.Finish(error);
  store->Finish();
  const std::string refusal = store->Refusal();
  program.reset();  // waits for the runs' grace time
  PrintMessage(std::to_string(output.Events()) + " event" + (output.Events() == 1 ? "" : "s") +
               " recorded");
  PrintAdapterSummary(sink.Stats());
  if (!written)
    return Fail("cannot write the inventory " + error + "; " + std::to_string(writer.Unstored()) +
                " changes seen were not stored");
  if (output.OutputFailed() && output.OutputError() != EPIPE)
    return Fail("cannot write the output: " + ErrorText(output.OutputError()));
  // What was seen waits in the spool, but the database never took it.
  if (!refusal.empty())
    return Fail("stopped while the database refused this watcher: " + refusal +
                "; what was seen waits in the spool until that is mended");
  return kExitOk;
}

}  // namespace quillan::cli
