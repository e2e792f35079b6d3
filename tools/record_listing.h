// The capture file viewer apart from its windows: reading the frames of a
// capture file, decoding each one with the viewer's decoding and handing the
// rows on, one per frame, numbered from 0.
#pragma once

#include <array>
#include <cstdint>

#include "packet_summary.h"
#include "pcap_api.h"

namespace quillan::tools {

inline constexpr char kRecordFilter[] = "CAP File(*.CAP)|*.CAP|CAP File(*.*)|*.*||";
inline constexpr char kRecordInitialName[] = "*.CAP";
inline constexpr char kCannotOpenRecordText[] = "Cannot open a record file";

// Where the frames come from. Next answers as pcap_next_ex does: 1 with a
// frame, 0 or less when the listing ends (end of file, read error).
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual int Next(const std::uint8_t*& data, std::uint32_t& capturedLength) = 0;
};

// Where the rows go: the row number and the frame's record, which is reused
// for the next frame.
class RecordRowSink {
 public:
  virtual ~RecordRowSink() = default;
  virtual void AddRow(std::uint32_t row, const PacketSummary& record) = 0;
};

// Decodes every frame of `source` into one record and hands each to `sink`
// in one pass. Returns the number of rows.
std::uint32_t ListRecordFrames(FrameSource& source, RecordRowSink& sink);

// The texts of a row in the order the viewer offers them to the list: the
// row number, the protocol, the source IP, then the seven other texts.
inline constexpr std::size_t kRecordColumns = 10;
std::array<const char*, kRecordColumns> RecordColumnTexts(const PacketSummary& record);

// A capture file opened with the capture library's offline reader.
class RecordFile final : public FrameSource {
 public:
  RecordFile() = default;
  ~RecordFile() override;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // False when the path cannot be read or is not a capture file.
  bool Open(const char* path);
  int Next(const std::uint8_t*& data, std::uint32_t& capturedLength) override;

 private:
  pcap_t* handle_ = nullptr;
};

}  // namespace quillan::tools
