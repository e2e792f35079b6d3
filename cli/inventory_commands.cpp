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

// Opens the store for reading and prints each row the walk hands over.
template <typename Visit, typename Write>
int List(const ReaderOptions& options, Visit walk, const Write& write) {
  auto store = OpenReader(options.db);
  if (store == nullptr) return kExitFailure;
  auto out = std::make_unique<OutputBuffer>(1);
  if (options.format == RowFormat::kCsv) WriteDeviceCsvHeader(*out);
  std::string error;
  const bool walked = ((*store).*walk)(
      inventory::InventoryQuery{options.sensor, options.since},
      [&](const auto& row) {
        write(*out, row);
        return !out->Failed();
      },
      error);
  out->Flush();
  return Finish(*out, walked, error);
}

}  // namespace

int RunInventory(const ReaderOptions& options) {
  return List(options, &inventory::InventoryReader::VisitDevices,
              [&](OutputBuffer& out, const inventory::DeviceRow& row) {
                WriteDeviceLine(out, row, options.format);
              });
}

int RunEvents(const ReaderOptions& options) {
  return List(options, &inventory::InventoryReader::VisitEvents,
              [&](OutputBuffer& out, const inventory::EventRow& row) {
                WriteEventLine(out, row, options.format);
              });
}

}  // namespace quillan::cli
