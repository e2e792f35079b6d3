// The inventory in a PostgreSQL database that many watchers share: readers
// use it directly, watchers only through their spool's forwarder.
#pragma once

#include <memory>
#include <string>

#include "inventory_store.h"
#include "postgres_connection.h"
#include "sensor_claim.h"

namespace quillan::inventory {

class PostgresStore : public InventoryStore {
 public:
  // Takes a connection whose schema (of `version`) has been checked or made.
  PostgresStore(Connection connection, int version)
      : c_(std::move(connection)), version_(version) {}

  bool LoadSensor(const std::string& sensor, SensorState& out, std::string& error) override;
  // One transaction. Events already there (same sensor and sequence) are
  // kept as they are, so a batch sent again after a lost reply changes
  // nothing; device rows merge by the declared rules (earliest first-seen,
  // latest last-seen). Rows of one (sensor, MAC) must appear at most once in
  // `change.devices`.
  bool Commit(const InventoryChange& change, std::string& error) override;
  // Rows stream from the server one at a time: memory stays flat whatever
  // the inventory's size.
  bool VisitDevices(const InventoryQuery& query, const DeviceVisitor& visit,
                    std::string& error) override;
  bool VisitEvents(const InventoryQuery& query, const EventVisitor& visit,
                   std::string& error) override;
  bool VisitHeartbeats(const std::string& sensor, const HeartbeatVisitor& visit,
                       std::string& error) override;
  bool VisitIpv6Addresses(const std::string& mac, const Ipv6AddressVisitor& visit,
                          std::string& error) override;

  // Claims or renews `claim` (sensor_claim.h).
  ClaimOutcome Claim(const SensorClaim& claim, std::string& said, std::string& error) {
    return ClaimSensor(c_.get(), claim, said, error);
  }
  bool Release(const SensorClaim& claim, std::string& error) {
    return ReleaseSensor(c_.get(), claim, error);
  }

  // Says in the database that a spool dropped rows of `sensor`, so that the
  // inventory itself shows events are missing.
  bool RecordGap(const std::string& sensor, std::int64_t events, std::int64_t touches,
                 std::int64_t devices, std::string& error);

  bool ListDevices(const DeviceListQuery& query, const DeviceVisitor& visit,
                   std::string& error) override;
  bool ListEvents(const EventListQuery& query, const EventVisitor& visit,
                  std::string& error) override;
  bool Count(CountOf what, const DeviceFilter& filter, std::size_t atMost,
             std::vector<CountRow>& out, std::string& error) override;

  // False once the server is gone: the owner connects again.
  bool Connected() const;
  // Gone, or it gave no answer within the limit (LimitAnswers).
  bool Unreachable() const override;
  // The reads' statements end after `limitMs` (the server's
  // statement_timeout), and none is waited for much longer should the
  // server hang. False with `error` when the server refuses the setting.
  bool LimitAnswers(int limitMs, std::string& error);
  // The SQLSTATE of the last failure ("" when the connection failed).
  const std::string& LastSqlState() const { return sqlState_; }

 private:
  static constexpr int kHungServerGraceMs = 250;
  Connection c_;
  int version_;
  std::string sqlState_;
  int answerMs_ = 0;   // 0: statements are waited for as long as they take
  bool late_ = false;  // the last read got no answer in time
};

// Opens the database for `access`: a writer creates or migrates the schema,
// a reader only checks it. The connection waits at most `timeoutSeconds`
// unless the text sets its own. `sqlState` gets the code of a failure ("" when
// none came; see postgres_refusal.h).
std::unique_ptr<PostgresStore> OpenPostgresStore(const std::string& location,
                                                 StoreAccess access, std::string& error,
                                                 int timeoutSeconds = 10,
                                                 std::string* sqlState = nullptr);

}  // namespace quillan::inventory
