#include "decode_frame.h"

#include "frame_bytes.h"
#include "protocol_table.h"
#include "record_fields.h"
#include "text_format.h"

namespace quillan {
namespace {

constexpr std::uint32_t kDstMacOffset = 0;

// What a stopped frame holds in the texts that its row would have written:
// an empty protocol, so that no later step takes it for an ARP frame, and the
// ordinary placeholders.
constexpr char kStoppedProtocol[] = "";

// The texts that every frame gets whatever its row, and for IPv4 frames the
// addresses that are written before the gate. Returns the frame's row.
ProtocolKind DecodeCommonFields(const FrameBytes& frame, PacketSummary& out) {
  fields::WriteMacAt(out.srcMac, frame, kSrcMacOffset);
  fields::WriteMacAt(out.dstMac, frame, kDstMacOffset);
  text::WriteDecimal(out.capLen, frame.Length());
  fields::WritePreview(out.dataPreview, frame);
  const ProtocolKind kind = ClassifyFrame(frame);
  fields::WriteAddressesBeforeGate(kind, frame, out);
  return kind;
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
    fields::WriteRowTexts(row, row.text, frame, out);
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
  const FrameBytes frame(frameData, capturedLength);
  fields::WriteViewerTexts(DecodeCommonFields(frame, out), frame, rowNumber, out);
}

}  // namespace quillan
