#include "spooled_store.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "forwarder.h"
#include "postgres_connection.h"
#include "postgres_refusal.h"
#include "postgres_store.h"

namespace quillan::inventory {
namespace {

// How long a starting watcher waits for the database before it numbers
// from the clock.
constexpr int kStartTimeoutSeconds = 3;

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "(unnamed)";
  return name;
}

// The id this watcher claims its sensor name by: one for every spool at one
// path on one host, so that a spool set aside (damaged, as the watcher
// advises) and made anew there is still the same holder. FNV-1a of the host
// and the spool's absolute path, in 16 hex digits.
std::string HolderOf(const std::string& host, const std::string& spoolPath) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(spoolPath, ignored);
  const std::string named = host + '\0' + (absolute.empty() ? spoolPath : absolute.string());
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char byte : named) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (int shift = 60; shift >= 0; shift -= 4) id += kHex[(hash >> shift) & 15];
  return id;
}

Millis Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class SpooledStore : public StoreWriter {
 public:
  SpooledStore(std::unique_ptr<Spool> spool, const std::string& location,
               const SpoolSettings& settings)
      : spool_(std::move(spool)), location_(location), spoolPath_(settings.path),
        finishLimit_(settings.finishLimit),
        say_(settings.say),
        forwarder_(*spool_->reader, ForwarderSettings{location, 5000, std::chrono::milliseconds(1000),
                                              settings.say}) {}
  ~SpooledStore() override { forwarder_.Finish(finishLimit_); }

  bool LoadSensor(const std::string& sensor, SensorState& out, std::string& error) override {
    bool known = false;
    if (!spool_->writer->LoadSensor(sensor, out, known, error)) return false;
    SensorClaim claim{sensor, HolderOf(HostName(), spoolPath_), HostName(), ""};
    // Claims made before holders were given by the spool's path.
    if (!spool_->writer->HolderId(claim.former, error)) return false;
    // The database is asked whenever it answers, even by a spool that knows
    // the sensor: another spool of it (another state directory, a spool
    // removed) may have numbered past this one. Without an answer, events
    // are numbered from the clock, far past anything numbered before, so
    // that none collides with one already sent.
    std::string unreachable, sqlState;
    auto store = OpenPostgresStore(location_, StoreAccess::kWriter, unreachable,
                                   kStartTimeoutSeconds, &sqlState);
    // A refusal for good is said at once, as a file's would be, rather than
    // spooled for a database that will never take it.
    if (const RefusalClass refusal = ClassOfRefusal(sqlState);
        store == nullptr && refusal.kind == RefusalKind::kPermanent) {
      error = unreachable + " (" + refusal.name + ")";
      return false;
    }
    if (store != nullptr) {
      if (!Claim(*store, claim, error)) return false;
      SensorState there;
      if (!store->LoadSensor(sensor, there, error)) return false;
      if (!known) out.devices = std::move(there.devices);
      out.lastSequence = std::max(out.lastSequence, there.lastSequence);
    } else {
      out.lastSequence = std::max(out.lastSequence, Now() * 1000);
    }
    forwarder_.Claim(claim);
    // A spool that knows the sensor keeps its devices; only the number moves.
    return spool_->writer->Adopt(sensor, known ? SensorState{{}, out.lastSequence} : out, error);
  }

  bool Commit(const InventoryChange& change, std::string& error) override {
    if (!change.heartbeats.empty()) {
      // What the forwarder knows of the database goes with the heartbeat.
      InventoryChange told = change;
      const DatabaseHealth health = forwarder_.Health();
      for (HeartbeatRow& h : told.heartbeats) {
        h.databaseAwaySince = health.awaySince;
        h.databaseRefusal = health.refusal;
      }
      if (!spool_->writer->Append(told, error)) return false;
    } else if (!spool_->writer->Append(change, error)) {
      return false;
    }
    forwarder_.Wake();
    return true;
  }

  std::string Fault() override { return spool_->writer->Damage(); }
  std::string Refusal() override { return forwarder_.Health().refusal; }
  void Finish() override { forwarder_.Finish(finishLimit_); }

 private:
  // A name another watcher holds is refused at start; one silent too long is
  // taken over, saying so.
  bool Claim(PostgresStore& store, const SensorClaim& claim, std::string& error) {
    std::string said;
    switch (store.Claim(claim, said, error)) {
      case ClaimOutcome::kHeld:
        return true;
      case ClaimOutcome::kTakenOver:
        say_("taking over the sensor name " + claim.sensor + " from " + said +
             ", silent for more than " + std::to_string(kClaimSilence.count()) + " minutes");
        return true;
      case ClaimOutcome::kRefused:
        error = ConnectionLabel(location_) + ": the sensor name " + claim.sensor +
                " is held by " + said + "; give this watcher another --sensor or stop that "
                "one (a claim silent for " + std::to_string(kClaimSilence.count()) +
                " minutes may be taken over)";
        return false;
      case ClaimOutcome::kFailed:
        break;
    }
    error = ConnectionLabel(location_) + ": cannot claim the sensor name: " + error;
    return false;
  }

  std::unique_ptr<Spool> spool_;
  std::string location_;
  std::string spoolPath_;
  std::chrono::milliseconds finishLimit_;
  std::function<void(const std::string&)> say_;
  Forwarder forwarder_;
};

}  // namespace

std::string DefaultSpoolPath(const std::string& stateDirectory, const std::string& sensor) {
  // Letters, digits, '-' and '_' as they are, every other byte as %XX: no
  // name can reach outside the directory or collide with another's file.
  std::string safe;
  for (const unsigned char ch : sensor) {
    if (std::isalnum(ch) || ch == '-' || ch == '_') {
      safe += static_cast<char>(ch);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      safe += '%';
      safe += kHex[ch >> 4];
      safe += kHex[ch & 15];
    }
  }
  return stateDirectory + "/spool-" + safe + ".db";
}

std::unique_ptr<StoreWriter> OpenSpooledStore(const std::string& location,
                                              const SpoolSettings& settings,
                                              std::string& error) {
  if (!CheckConnectionText(location, error)) return nullptr;
  std::unique_ptr<Spool> spool = Spool::Open(settings.path, settings.limitBytes, error);
  if (spool == nullptr) return nullptr;
  return std::make_unique<SpooledStore>(std::move(spool), location, settings);
}

}  // namespace quillan::inventory
