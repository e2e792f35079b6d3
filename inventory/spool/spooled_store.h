// What a watcher writes to when its inventory is a shared PostgreSQL
// database: a local spool that takes every change at once, and a forwarder
// that sends the spool on when the database answers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "inventory_store.h"
#include "spool.h"

namespace quillan::inventory {

struct SpoolSettings {
  std::string path;
  std::int64_t limitBytes = kDefaultSpoolLimit;
  // How long a stopping watcher goes on sending what is left.
  std::chrono::milliseconds finishLimit{10000};
  std::function<void(const std::string&)> say;
};

// The spool's file when none is named: one per sensor in the watcher's
// state directory, so that several watchers on one host keep apart. The
// sensor's name is made safe for a file name.
std::string DefaultSpoolPath(const std::string& stateDirectory, const std::string& sensor);

// Null with `error` when the connection text or the spool is refused.
std::unique_ptr<StoreWriter> OpenSpooledStore(const std::string& location,
                                              const SpoolSettings& settings,
                                              std::string& error);

}  // namespace quillan::inventory
