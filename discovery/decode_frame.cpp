#include "decode_frame.h"

#include <cstring>

#include "frame_bytes.h"
#include "protocol_table.h"
#include "text_format.h"

namespace quillan {
namespace {

constexpr std::uint32_t kDstMacOffset = 0;
constexpr std::uint32_t kIpv4SrcOffset = 26;
constexpr std::uint32_t kIpv4DstOffset = 30;
constexpr std::uint32_t kPreviewBytes = 45;

// What a stopped frame holds in the texts that its row would have written:
// an empty protocol, so that no later step takes it for an ARP frame, and the
// ordinary placeholders.
constexpr char kStoppedProtocol[] = "";

void WriteMacAt(char* out, const FrameBytes& frame, std::uint32_t offset) {
  if (frame.Has(offset, 6))
    text::WriteMac(out, frame.At(offset));
  else
    text::WriteText(out, kNoMac);
}

void WriteIpAt(char* out, const FrameBytes& frame, std::uint32_t offset) {
  if (offset != 0 && frame.Has(offset, 4))
    text::WriteIpv4(out, frame.At(offset));
  else
    text::WriteText(out, kNoAddress);
}

void WritePortAt(char* out, const FrameBytes& frame, std::uint32_t offset) {
  if (offset != 0 && frame.Has(offset, 2))
    text::WriteDecimal(out, frame.Be16(offset));
  else
    text::WriteText(out, kNoPort);
}

// Bytes past the captured length end the preview: the field is NUL from there.
// The usual whole preview is a loop of fixed length, which the compiler turns
// into a few vector operations.
void WritePreview(char* out, const FrameBytes& frame) {
  if (frame.Has(0, kPreviewBytes)) {
    const std::uint8_t* bytes = frame.At(0);
    for (std::uint32_t i = 0; i < kPreviewBytes; ++i)
      out[i] = bytes[i] != 0 ? static_cast<char>(bytes[i]) : '.';
    out[kPreviewBytes] = '\0';
    return;
  }
  const std::uint32_t n = frame.Length();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t b = frame.U8(i);
    out[i] = b != 0 ? static_cast<char>(b) : '.';
  }
  std::memset(out + n, 0, sizeof(PacketSummary::dataPreview) - n);
}

// The texts that every frame gets whatever its row, and for IPv4 frames the
// addresses that are written before the gate. Returns the frame's row.
ProtocolKind DecodeCommonFields(const FrameBytes& frame, PacketSummary& out) {
  WriteMacAt(out.srcMac, frame, kSrcMacOffset);
  WriteMacAt(out.dstMac, frame, kDstMacOffset);
  text::WriteDecimal(out.capLen, frame.Length());
  WritePreview(out.dataPreview, frame);
  const ProtocolKind kind = ClassifyFrame(frame);
  if (ProtocolRowOf(kind).addressesBeforeGate) {
    WriteIpAt(out.srcIp, frame, kIpv4SrcOffset);
    WriteIpAt(out.dstIp, frame, kIpv4DstOffset);
  }
  return kind;
}

void WriteRowTexts(const ProtocolRow& row, const ProtocolText& protocolText,
                   const FrameBytes& frame, PacketSummary& out) {
  static_assert(sizeof out.protocol == sizeof protocolText);
  text::WriteText(out.protocol, protocolText);
  // IPv4 rows with addresses already hold them from before the gate.
  if (!(row.addressesBeforeGate && row.srcIpOffset != 0)) {
    WriteIpAt(out.srcIp, frame, row.srcIpOffset);
    WriteIpAt(out.dstIp, frame, row.dstIpOffset);
  }
  WritePortAt(out.srcPort, frame, row.srcPortOffset);
  WritePortAt(out.dstPort, frame, row.dstPortOffset);
}

void WriteStoppedTexts(const ProtocolRow& row, PacketSummary& out) {
  text::WriteText(out.protocol, kStoppedProtocol);
  if (!row.addressesBeforeGate) {
    text::WriteText(out.srcIp, kNoAddress);
    text::WriteText(out.dstIp, kNoAddress);
  }
  text::WriteText(out.srcPort, kNoPort);
  text::WriteText(out.dstPort, kNoPort);
}

bool PassesGate(const ProtocolRow& row, const FilterSettings& filter) {
  if (row.gate == nullptr) return true;
  return LoadGateFlag(filter.allProtocols) || LoadGateFlag(filter.*row.gate);
}

void Increment(std::int32_t& counter) {
  if (counter < kCounterLimit) ++counter;
}

}  // namespace

void DecodeFrame(const std::uint8_t* frameData, std::uint32_t capturedLength,
                 const FilterSettings& filter, PacketCounters& counters,
                 PacketSummary& out) {
  const FrameBytes frame(frameData, capturedLength);
  const ProtocolRow& row = ProtocolRowOf(DecodeCommonFields(frame, out));
  if (PassesGate(row, filter)) {
    WriteRowTexts(row, row.text, frame, out);
    Increment(counters.id);
    out.filtered = 0;
  } else {
    WriteStoppedTexts(row, out);
    out.filtered = 1;
  }
  Increment(counters.totalPacket);
  text::WriteDecimal(out.id, static_cast<std::uint32_t>(counters.id));
  text::WriteDecimal(out.totalPacket,
                     static_cast<std::uint32_t>(counters.totalPacket));
}

void DecodeRecordFrame(const std::uint8_t* frameData,
                       std::uint32_t capturedLength, std::uint32_t rowNumber,
                       PacketSummary& out) {
  static constexpr ProtocolText kViewerUnknownIp = "unknown IP package";
  const FrameBytes frame(frameData, capturedLength);
  const ProtocolKind kind = DecodeCommonFields(frame, out);
  const ProtocolRow& row = ProtocolRowOf(kind);
  WriteRowTexts(row, kind == ProtocolKind::kUnknownIp ? kViewerUnknownIp : row.text,
                frame, out);
  out.filtered = 0;
  out.totalPacket[0] = '\0';
  text::WriteDecimal(out.id, rowNumber);
}

}  // namespace quillan
