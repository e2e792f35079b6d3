// `history MAC`: a device's IPs, adapters and presence as intervals, from the
// events the inventory kept, and its IPv6 addresses with their first and
// last seen.
#include <cerrno>
#include <memory>

#include "commands.h"
#include "control_text.h"
#include "device_history.h"
#include "inventory_lines.h"
#include "inventory_store.h"
#include "json_text.h"
#include "messages.h"

namespace quillan::cli {
namespace {

void WriteInterval(OutputBuffer& out, const inventory::HistoryInterval& h, bool json) {
  const std::string from = EventTimeText(h.from);
  const std::string to = h.to == 0 ? "" : EventTimeText(h.to);
  if (json) {
    out.Put('{');
    AppendJsonMember(out, "sensor", h.sensor.c_str(), true);
    AppendJsonMember(out, "what", h.what);
    AppendJsonMember(out, "value", h.value.empty() ? nullptr : h.value.c_str());
    AppendJsonMember(out, "from", from.c_str());
    AppendJsonMember(out, "to", to.empty() ? nullptr : to.c_str());
    out.Append("}\n", 2);
    return;
  }
  // Stored texts escaped, as every reader writes them.
  const char* fields[] = {h.sensor.c_str(), h.what, h.value.empty() ? "-" : h.value.c_str(),
                          from.c_str(), to.empty() ? "-" : to.c_str()};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i > 0) out.Put('\t');
    AppendEscaped(out, fields[i]);
  }
  out.Put('\n');
}

}  // namespace

int RunHistory(const ReaderOptions& options, const std::string& mac) {
  std::string error;
  const std::unique_ptr<inventory::InventoryReader> store =
      inventory::OpenInventoryReader(options.db, error);
  if (store == nullptr) return Fail("cannot open the inventory " + error);
  inventory::DeviceHistory history;
  const bool walked = store->VisitEvents(
      inventory::InventoryQuery{options.sensor, 0},
      [&](const inventory::EventRow& e) {
        if (e.mac == mac) history.Add(e);
        return true;
      },
      error);
  const bool addresses = walked && store->VisitIpv6Addresses(
      mac,
      [&](const inventory::Ipv6AddressRow& a) {
        if (options.sensor.empty() || a.sensor == options.sensor) history.Add(a);
        return true;
      },
      error);
  if (!addresses) return Fail("cannot read the inventory " + error);
  OutputBuffer out(1);
  const std::vector<inventory::HistoryInterval> intervals = history.Intervals();
  for (const inventory::HistoryInterval& h : intervals)
    WriteInterval(out, h, options.format == RowFormat::kJson);
  out.Flush();
  if (out.Failed() && out.Error() != EPIPE)
    return Fail("cannot write the output: " + ErrorText(out.Error()));
  if (intervals.empty()) return Fail("no events of " + mac + " in the inventory");
  return kExitOk;
}

}  // namespace quillan::cli
