#include "device_report.h"

#include <type_traits>

namespace quillan {

static_assert(std::is_standard_layout_v<DeviceReport>,
              "the record's address must be the report's address");

PacketSummary* NewDeviceReport(const PacketSummary& record) {
  auto* report = new DeviceReport{record};
  return &report->record;
}

void ReleaseDeviceReport(const PacketSummary* record) {
  auto* report = reinterpret_cast<DeviceReport*>(const_cast<PacketSummary*>(record));
  if (report->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete report;
}

}  // namespace quillan
