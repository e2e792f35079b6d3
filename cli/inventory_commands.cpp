// `inventory` and `events`: readers of the inventory, beside a running
// watcher or without one.
#include <cerrno>
#include <memory>

#include "commands.h"
#include "inventory_lines.h"
#include "inventory_store.h"
#include "messages.h"

namespace quillan::cli {
namespace {

std::unique_ptr<inventory::InventoryStore> OpenReader(const std::string& db) {
  std::string error;
  auto store = inventory::OpenInventoryStore(db, inventory::StoreAccess::kReader, error);
  if (store == nullptr) PrintMessage("cannot open the inventory " + error);
  return store;
}

int Finish(const OutputBuffer& out, bool walked, const std::string& error) {
  if (!walked) return Fail("cannot read the inventory " + error);
  if (out.Failed() && out.Error() != EPIPE)
    return Fail("cannot write the output: " + ErrorText(out.Error()));
  return kExitOk;
}

}  // namespace

int RunInventory(const ReaderOptions& options) {
  auto store = OpenReader(options.db);
  if (store == nullptr) return kExitFailure;
  auto out = std::make_unique<OutputBuffer>(1);
  if (options.format == RowFormat::kCsv) WriteDeviceCsvHeader(*out);
  std::string error;
  const bool walked = store->VisitDevices(
      inventory::InventoryQuery{options.sensor, options.since},
      [&](const inventory::DeviceRow& row) {
        WriteDeviceLine(*out, row, options.format);
        return !out->Failed();
      },
      error);
  out->Flush();
  return Finish(*out, walked, error);
}

int RunEvents(const ReaderOptions& options) {
  auto store = OpenReader(options.db);
  if (store == nullptr) return kExitFailure;
  auto out = std::make_unique<OutputBuffer>(1);
  std::string error;
  const bool walked = store->VisitEvents(
      inventory::InventoryQuery{options.sensor, options.since},
      [&](const inventory::EventRow& row) {
        WriteEventLine(*out, row, options.format);
        return !out->Failed();
      },
      error);
  out->Flush();
  return Finish(*out, walked, error);
}

}  // namespace quillan::cli
