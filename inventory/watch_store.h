// The one place that says what a watcher writes to for a location: a file
// is written directly; a shared database goes behind a local spool and a
// forwarder, so that the watcher's commits never wait on the network.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "inventory_store.h"

namespace quillan::inventory {

struct WatchStoreSettings {
  std::string location;  // a file path or a libpq connection text
  std::string sensor;
  std::string spool;     // empty: one per sensor in the state directory
  std::int64_t spoolLimitBytes = 0;  // 0: the default
  // Where spools go when systemd names no state directory.
  std::string fallbackStateDirectory;
  // Where the forwarder's lines go.
  std::function<void(const std::string&)> say;
};

// Null with `error` naming the cause.
std::unique_ptr<StoreWriter> OpenWatchStore(const WatchStoreSettings& settings,
                                            std::string& error);

}  // namespace quillan::inventory
