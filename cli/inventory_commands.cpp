// `inventory` and `events`: readers of the inventory, beside a running
// watcher or without one.
#include <cerrno>
#include <functional>
#include <map>
#include <utility>
#include <vector>
#include <memory>

#include "commands.h"
#include "device_watch.h"
#include "inventory_lines.h"
#include "inventory_store.h"
#include "messages.h"
#include "time_input.h"

namespace quillan::cli {
namespace {

std::unique_ptr<inventory::InventoryReader> OpenReader(const std::string& db) {
  std::string error;
  auto store = inventory::OpenInventoryReader(db, error);
  if (store == nullptr) PrintMessage("cannot open the inventory " + error);
  return store;
}

int Finish(const OutputBuffer& out, bool walked, const std::string& error) {
  if (!walked) return Fail("cannot read the inventory " + error);
  if (out.Failed() && out.Error() != EPIPE)
    return Fail("cannot write the output: " + ErrorText(out.Error()));
  return kExitOk;
}

// Opens the store for reading and prints each row the query hands over.
template <typename Query, typename Row>
int List(const ReaderOptions& options,
         bool (inventory::InventoryReader::*list)(const Query&,
                                                  const std::function<bool(const Row&)>&,
                                                  std::string&),
         const Query& query, void (*header)(OutputBuffer&),
         const std::function<void(OutputBuffer&, const Row&)>& write) {
  auto store = OpenReader(options.db);
  if (store == nullptr) return kExitFailure;
  auto out = std::make_unique<OutputBuffer>(1);
  if (options.format == RowFormat::kCsv) header(*out);
  std::string error;
  const bool listed = ((*store).*list)(query, [&](const Row& row) {
    write(*out, row);
    return !out->Failed();
  }, error);
  out->Flush();
  return Finish(*out, listed, error);
}

}  // namespace

// Each device as readers show it: `unwatched` where its sensor does not
// listen now (device_watch.h), which `--state` filters.
int RunInventory(const ReaderOptions& options) {
  auto store = OpenReader(options.db);
  if (store == nullptr) return kExitFailure;
  std::string error;
  inventory::DeviceWatch watch;
  const inventory::Millis now = text::NowMillis();
  if (!store->VisitHeartbeats("", [&](const inventory::HeartbeatRow& beat) {
        watch.Add(beat, now);
        return true;
      }, error))
    return Fail("cannot read the inventory " + error);
  // Each device's IPv6 addresses, read once beside the list.
  std::map<std::pair<std::string, std::string>, std::vector<inventory::Ipv6AddressRow>> ipv6;
  if (!store->VisitIpv6Addresses("", [&](const inventory::Ipv6AddressRow& a) {
        ipv6[{a.sensor, a.mac}].push_back(a);
        return true;
      }, error))
    return Fail("cannot read the inventory " + error);
  static const std::vector<inventory::Ipv6AddressRow> kNone;
  inventory::DeviceListQuery query;
  query.filter = options.devices;
  query.filter.sensor = options.sensor;
  query.filter.seenSince = options.since;
  query.filter.unheard = watch.Where();
  auto out = std::make_unique<OutputBuffer>(1);
  if (options.format == RowFormat::kCsv) WriteDeviceCsvHeader(*out);
  const bool listed = store->ListDevices(query, [&](const inventory::DeviceRow& stored) {
    inventory::DeviceRow row = stored;
    row.state = watch.Shown(stored);
    const auto addresses = ipv6.find({stored.sensor, stored.mac});
    WriteDeviceLine(*out, row, options.format, addresses != ipv6.end() ? addresses->second : kNone);
    return !out->Failed();
  }, error);
  out->Flush();
  return Finish(*out, listed, error);
}

int RunEvents(const ReaderOptions& options) {
  inventory::EventListQuery query;
  query.sensor = options.sensor;
  query.kind = options.kind;
  query.vlan = options.vlan;
  query.since = options.since;
  return List<inventory::EventListQuery, inventory::EventRow>(
      options, &inventory::InventoryReader::ListEvents, query, WriteEventCsvHeader,
      [&](OutputBuffer& out, const inventory::EventRow& row) {
        WriteEventLine(out, row, options.format, true);
      });
}

}  // namespace quillan::cli
