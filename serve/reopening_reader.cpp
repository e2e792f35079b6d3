#include "reopening_reader.h"

#include <chrono>
#include <utility>

#include "server_log.h"

namespace quillan::serve {
namespace {

namespace inv = quillan::inventory;

class Reopening final : public inv::InventoryReader {
 public:
  Reopening(std::string location, std::unique_ptr<inv::InventoryReader> opened)
      : location_(std::move(location)), reader_(std::move(opened)) {}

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
    // A file restored over the inventory, or removed, is noticed within a
    // second of the next call; a look costs a stat.
    const auto now = std::chrono::steady_clock::now();
    if (!failed_ && now - looked_ >= std::chrono::seconds(1)) {
      looked_ = now;
      if (reader_->Moved()) {
        LogFault("the inventory " + location_ + " was replaced or removed; reading it anew");
        failed_ = true;
      }
    }
    if (failed_) {
      auto fresh = inv::OpenInventoryReader(location_, error);
      if (fresh == nullptr) return false;
      reader_ = std::move(fresh);
      failed_ = false;
    }
    failed_ = !run();
    return !failed_;
  }

  std::string location_;
  std::unique_ptr<inv::InventoryReader> reader_;
  bool failed_ = false;
  std::chrono::steady_clock::time_point looked_ = std::chrono::steady_clock::now();
};

}  // namespace

std::unique_ptr<inventory::InventoryReader> ReopeningReader(
    std::string location, std::unique_ptr<inventory::InventoryReader> opened) {
  return std::make_unique<Reopening>(std::move(location), std::move(opened));
}

}  // namespace quillan::serve
