/*
 * Counts references on copied records so that sender and handler can finish in either order. New
 * starts a copy at two; Handled drops one, and Sent drops the other or, after a timeout, parks it
 * in unanswered_. Settle and ReleaseUnhandled drain that list later. Only the record's address
 * travels, and ReportOf turns it back into the report.
 */
#include "device_report.h"

#include <type_traits>

namespace quillan {

static_assert(std::is_standard_layout_v<DeviceReport>,
              "the record's address must be the report's address");

namespace {
// Valid only for a pointer that New returned.
DeviceReport* ReportOf(const PacketSummary* record) {
  return reinterpret_cast<DeviceReport*>(const_cast<PacketSummary*>(record));
}
}  // namespace

PacketSummary* DeviceReports::New(const PacketSummary& record) {
  auto* report = new DeviceReport{record};
  report->ledger = this;
  live_.fetch_add(1);
  return &report->record;
}

void DeviceReports::Release(DeviceReport* report) {
  // fetch_sub returns the old count: 2 means the other side still holds the copy, 1 that this was
  // the last. acq_rel lets the deleting thread see the other's writes.
  if (report->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  report->ledger->live_.fetch_sub(1);
  delete report;
}

void DeviceReports::Sent(PacketSummary* record, SendResult result) {
  DeviceReport* report = ReportOf(record);
  switch (result) {
    case SendResult::kAnswered:
      Release(report);
      break;
    case SendResult::kTimedOut:
      unanswered_.push_back(report);  // the sender's reference goes with it
      break;
    case SendResult::kNoWindow:
      // No handler will run, so both references go here, 2 to 0.
      report->handled = true;
      Release(report);
      Release(report);
      break;
  }
}

void DeviceReports::Handled(const PacketSummary* record) {
  DeviceReport* report = ReportOf(record);
  report->handled = true;
  Release(report);
}

void DeviceReports::Settle() {
  std::vector<DeviceReport*> kept;
  for (DeviceReport* report : unanswered_) {
    // A handled copy has only the sender's reference left to drop; the others wait for a late
    // handler.
    if (report->handled)
      Release(report);
    else
      kept.push_back(report);
  }
  unanswered_.swap(kept);
}

void DeviceReports::ReleaseUnhandled() {
  for (DeviceReport* report : unanswered_) {
    if (!report->handled) {
      report->handled = true;
      Release(report);  // the handler's, who will never come
    }
    // The sender's reference: an unhandled copy goes 2, 1, 0, a handled one 1, 0.
    Release(report);
  }
  unanswered_.clear();
}

}  // namespace quillan
