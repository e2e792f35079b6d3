#include "record_rows.h"

namespace quillan {

void ListRowSink::AddRow(std::uint32_t row, const PacketSummary& record) {
  const auto texts = tools::RecordColumnTexts(record);
  const int index = m_list.InsertItem(static_cast<int>(row), texts[0]);
  // The list has three columns; the other texts are offered all the same
  // and not kept.
  for (std::size_t column = 1; column < texts.size(); ++column)
    m_list.SetItemText(index, static_cast<int>(column), texts[column]);
}

std::uint32_t ListRecordRows(const CListCtrl& list, tools::FrameSource& source) {
  ListRowSink sink(list);
  return tools::ListRecordFrames(source, sink);
}

}  // namespace quillan
