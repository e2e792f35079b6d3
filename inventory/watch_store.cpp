#include "watch_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "postgres_connection.h"
#include "spooled_store.h"

namespace quillan::inventory {
namespace {

// systemd's state directory for the service, else the fallback.
std::string StateDirectory(const std::string& fallback) {
  const char* given = std::getenv("STATE_DIRECTORY");
  if (given != nullptr && *given != '\0') {
    const std::string all = given;
    return all.substr(0, all.find(':'));  // the first, when several are set
  }
  return fallback;
}

}  // namespace

std::unique_ptr<StoreWriter> OpenWatchStore(const WatchStoreSettings& settings,
                                            std::string& error) {
  if (!IsPostgresLocation(settings.location))
    return OpenInventoryStore(settings.location, StoreAccess::kWriter, error);
  SpoolSettings spool;
  spool.path = settings.spool;
  if (spool.path.empty()) {
    const std::string directory = StateDirectory(settings.fallbackStateDirectory);
    if (mkdir(directory.c_str(), 0750) != 0 && errno != EEXIST) {
      error = "cannot make the state directory " + directory + ": " + std::strerror(errno);
      return nullptr;
    }
    spool.path = DefaultSpoolPath(directory, settings.sensor);
  }
  if (settings.spoolLimitBytes > 0) spool.limitBytes = settings.spoolLimitBytes;
  spool.say = settings.say;
  return OpenSpooledStore(settings.location, spool, error);
}

}  // namespace quillan::inventory
