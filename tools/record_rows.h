// The viewer's rows in a list control: one row per frame at its row number.
#pragma once

#include "list_ctrl.h"
#include "record_listing.h"

namespace quillan {

class ListRowSink final : public tools::RecordRowSink {
 public:
  explicit ListRowSink(const CListCtrl& list) : m_list(list) {}
  void AddRow(std::uint32_t row, const PacketSummary& record) override;

 private:
  const CListCtrl& m_list;
};

// Lists every frame of `source` into `list`, which the caller has emptied.
std::uint32_t ListRecordRows(const CListCtrl& list, tools::FrameSource& source);

}  // namespace quillan
