#include "reopening_reader.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "postgres_connection.h"
#include "server_log.h"

namespace quillan::serve {
namespace {

namespace inv = quillan::inventory;

using Clock = std::chrono::steady_clock;

class Reopening final : public inv::InventoryReader {
 public:
  Reopening(std::string location, const StoreLimits& limits,
            std::unique_ptr<inv::InventoryReader> opened)
      : location_(std::move(location)),
        limits_{limits.connectSeconds, limits.statementMs},
        firstRetry_(limits.firstRetry),
        longestRetry_(limits.longestRetry),
        server_(inv::IsPostgresLocation(location_)),
        reader_(std::move(opened)) {}

  bool VisitDevices(const inv::InventoryQuery& query, const inv::DeviceVisitor& visit,
                    std::string& error) override {
    return Call(error, [&] { return reader_->VisitDevices(query, visit, error); });
  }
  bool VisitEvents(const inv::InventoryQuery& query, const inv::EventVisitor& visit,
                   std::string& error) override {
    return Call(error, [&] { return reader_->VisitEvents(query, visit, error); });
  }
  bool ListDevices(const inv::DeviceListQuery& query, const inv::DeviceVisitor& visit,
                   std::string& error) override {
    return Call(error, [&] { return reader_->ListDevices(query, visit, error); });
  }
  bool ListEvents(const inv::EventListQuery& query, const inv::EventVisitor& visit,
                  std::string& error) override {
    return Call(error, [&] { return reader_->ListEvents(query, visit, error); });
  }
  bool Count(inv::CountOf what, const inv::DeviceFilter& filter, std::size_t atMost,
             std::vector<inv::CountRow>& out, std::string& error) override {
    return Call(error, [&] { return reader_->Count(what, filter, atMost, out, error); });
  }
  bool VisitHeartbeats(const std::string& sensor, const inv::HeartbeatVisitor& visit,
                       std::string& error) override {
    return Call(error, [&] { return reader_->VisitHeartbeats(sensor, visit, error); });
  }
  bool VisitIpv6Addresses(const std::string& mac, const inv::Ipv6AddressVisitor& visit,
                          std::string& error) override {
    return Call(error, [&] { return reader_->VisitIpv6Addresses(mac, visit, error); });
  }

 private:
  template <typename Run>
  bool Call(std::string& error, const Run& run) {
    // A file restored over the inventory, or removed, or one a writer
    // started on, is noticed within a second of the next call; a look
    // costs a stat or two.
    const auto now = Clock::now();
    if (!failed_ && now - looked_ >= std::chrono::seconds(1)) {
      looked_ = now;
      if (reader_->Moved()) {
        LogFault("the inventory " + location_ + " was replaced or removed; reading it anew");
        failed_ = true;
      } else if (reader_->WriterStarted()) {
        failed_ = true;  // read from now on beside its writer
      }
    }
    if (failed_) {
      if (now < retryAt_) {
        error = Unavailable(cause_);
        return false;
      }
      auto fresh = inv::OpenInventoryReader(location_, error, limits_);
      if (fresh == nullptr) {
        // A server that cannot be reached is asked again later; a file
        // that cannot be opened says so at each call, as a look is cheap.
        if (server_) Away(now, error);
        return false;
      }
      reader_ = std::move(fresh);
      failed_ = false;
      retry_ = firstRetry_;
    }
    if (run()) return true;
    failed_ = true;
    if (reader_->Unreachable()) {
      // It may hold a statement still unanswered: never asked again.
      reader_.reset();
      Away(now, error);
    }
    return false;
  }

  void Away(Clock::time_point now, std::string& error) {
    cause_ = error;
    error = Unavailable(cause_);
    retryAt_ = now + retry_;
    retry_ = std::min<Clock::duration>(retry_ * 2, longestRetry_);
  }

  static std::string Unavailable(const std::string& cause) {
    return std::string(kStoreUnavailable) + ": " + cause;
  }

  std::string location_;
  inv::ReaderLimits limits_;
  Clock::duration firstRetry_;
  Clock::duration longestRetry_;
  bool server_;  // a database server rather than a file
  std::unique_ptr<inv::InventoryReader> reader_;
  bool failed_ = false;  // open anew before the next call
  Clock::time_point looked_ = Clock::now();
  Clock::time_point retryAt_;      // not before this, once the server was away
  Clock::duration retry_ = firstRetry_;
  std::string cause_;              // why the server was away
};

}  // namespace

std::unique_ptr<inventory::InventoryReader> ReopeningReader(
    std::string location, const StoreLimits& limits,
    std::unique_ptr<inventory::InventoryReader> opened) {
  return std::make_unique<Reopening>(std::move(location), limits, std::move(opened));
}

}  // namespace quillan::serve
