// `quillan notify`: the notifier over the inventory until Ctrl-C or SIGTERM,
// or one test message with --test. The front end hands it the event JSON
// and time texts every other command writes.
#include <cstdio>

#include "commands.h"
#include "inventory_lines.h"
#include "notify_writing.h"
#include "output_buffer.h"
#include "messages.h"
#include "notifier.h"
#include "postgres_connection.h"
#include "stop_signals.h"
#include "usage_text.h"

namespace quillan::cli {
namespace {

// How often the notifier looks for new events.
constexpr double kLookSeconds = 0.2;

std::string DatabaseLabel(const std::string& db) {
  return inventory::IsPostgresLocation(db) ? inventory::ConnectionLabel(db) : db;
}

int SendTest(const notify::NotifyConfig& config, const std::string& name) {
  const auto found = config.channels.find(name);
  if (found == config.channels.end()) return Fail("the configuration has no channel " + name);
  std::string error;
  std::unique_ptr<notify::Channel> channel = notify::MakeChannel(found->second, FrontEndWriting(), error);
  if (channel == nullptr) return Fail(error);
  const std::atomic<bool> stop{false};
  const std::string id = notify::NewDeliveryId();
  const notify::ChannelAnswer answer = channel->Send(channel->RenderTest(), id, stop);
  std::printf("%s: %s\n", name.c_str(), answer.text.c_str());
  return answer.delivered ? kExitOk : kExitFailure;
}

// The notifier's own tables, read: what waits, what failed, what went.
int PrintStatus(const std::string& db) {
  std::string error;
  std::unique_ptr<notify::DeliveryState> state = notify::DeliveryState::OpenExisting(db, error);
  std::vector<notify::DeliveryCounts> counts;
  if (state == nullptr || !state->Counts(counts, error)) return Fail(DatabaseLabel(db) + ": " + error);
  std::string text;
  {
    OutputBuffer out(text);
    WriteChannelLines(out, counts);
  }
  std::fputs(text.c_str(), stdout);
  return kExitOk;
}

}  // namespace

int RunNotify(const NotifyOptions& options) {
  if (options.status) return PrintStatus(options.db);
  if (options.config.empty()) {
    PrintMessage("notify needs --config FILE; " + UsageHint("notify"));
    return kExitUsage;
  }
  notify::NotifyConfig config;
  std::string error;
  if (!notify::LoadNotifyConfig(options.config, config, error)) return Fail(error);
  if (!options.testChannel.empty()) return SendTest(config, options.testChannel);
  // Blocked before the workers start, so that they inherit it.
  StopSignals signals;
  const std::size_t channels = config.channels.size();
  auto notifier = notify::Notifier::Start(
      {options.db, std::move(config), FrontEndWriting(), [](const std::string& m) { PrintMessage(m); }},
      error);
  if (notifier == nullptr) return Fail(DatabaseLabel(options.db) + ": " + error);
  PrintMessage("notifying from " + DatabaseLabel(options.db) + " through " +
               std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") +
               "; Ctrl-C stops");
  do notifier->Poll();
  while (signals.Wait(kLookSeconds) == 0);
  return kExitOk;
}

}  // namespace quillan::cli
