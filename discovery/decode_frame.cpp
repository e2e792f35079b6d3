#include "decode_frame.h"

#include "frame_bytes.h"
#include "neighbour_discovery.h"
#include "protocol_table.h"
#include "record_fields.h"
#include "text_format.h"
#include "vlan_tags.h"

namespace quillan {
namespace {

constexpr std::uint32_t kDstMacOffset = 0;

// What a stopped frame holds in the texts that its row would have written:
// an empty protocol, so that no later step takes it for an ARP frame, and the
// ordinary placeholders.
constexpr char kStoppedProtocol[] = "";

// The texts that every frame gets whatever its row, and for IPv4 frames the
// addresses that are written before the gate. The MACs, length and preview
// are the frame's; the row and addresses come from `packet`, the frame seen
// past its tags. Returns the frame's row.
ProtocolKind DecodeCommonFields(const FrameBytes& frame, const FrameBytes& packet,
                                PacketSummary& out) {
  fields::WriteMacAt(out.srcMac, frame, kSrcMacOffset);
  fields::WriteMacAt(out.dstMac, frame, kDstMacOffset);
  text::WriteDecimal(out.capLen, frame.Length());
  fields::WritePreview(out.dataPreview, frame);
  const ProtocolKind kind = ClassifyFrame(packet);
  fields::WriteAddressesBeforeGate(kind, packet, out);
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
  return GatePasses(filter, row.gate);
}

// The sender IP is where the record's text took it from: an IPv4 row's
// address also when the gate stopped the frame, another row's only when the
// frame passed.
std::uint32_t SenderIpOffset(const ProtocolRow& row, bool passed) {
  if (passed) return row.srcIpOffset;
  return row.addressesBeforeGate ? fields::kIpv4SrcOffset : 0;
}

std::uint64_t Bytes48(const FrameBytes& frame, std::uint32_t offset) {
  std::uint64_t value = 0;
  for (std::uint32_t i = 0; i < 6; ++i) value = value << 8 | frame.U8(offset + i);
  return value;
}

std::uint32_t Bytes32(const FrameBytes& frame, std::uint32_t offset) {
  return static_cast<std::uint32_t>(frame.Be16(offset)) << 16 | frame.Be16(offset + 2);
}

void ReadSender(const ProtocolRow& row, bool passed, const FrameBytes& frame,
                const TaggedPacket& tagged, TagReading tags, FrameSender& sender) {
  sender.mac = frame.Has(kSrcMacOffset, 6) ? Bytes48(frame, kSrcMacOffset) : 0;
  const FrameBytes& packet = tagged.packet;
  const std::uint32_t ipOffset = SenderIpOffset(row, passed);
  sender.ip = ipOffset != 0 && packet.Has(ipOffset, 4) ? Bytes32(packet, ipOffset) : 0;
  sender.vlan = tagged.vlan;
  // The window's reading knows IPv4 senders alone.
  sender.neighbour = tags == TagReading::kVlanTags ? ReadNeighbourClaim(packet, sender.ipv6)
                                                    : NeighbourClaim::kNone;
}

void Increment(std::int32_t& counter) {
  if (counter < kCounterLimit) ++counter;
}

}  // namespace

void DecodeFrame(const std::uint8_t* frameData, std::uint32_t capturedLength,
                 const FilterSettings& filter, PacketCounters& counters,
                 PacketSummary& out) {
  FrameSender unused;
  DecodeFrame(frameData, capturedLength, filter, counters, out, unused);
}

void DecodeFrame(const std::uint8_t* frameData, std::uint32_t capturedLength,
                 const FilterSettings& filter, PacketCounters& counters,
                 PacketSummary& out, FrameSender& sender, TagReading tags) {
  const FrameBytes frame(frameData, capturedLength);
  const TaggedPacket tagged = ReadVlanTags(frame, tags);
  const ProtocolRow& row = ProtocolRowOf(DecodeCommonFields(frame, tagged.packet, out));
  const bool passed = PassesGate(row, filter);
  ReadSender(row, passed, frame, tagged, tags, sender);
  if (passed) {
    fields::WriteRowTexts(row, row.text, tagged.packet, out);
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
  fields::WriteViewerTexts(DecodeCommonFields(frame, frame, out), frame, rowNumber, out);
}

}  // namespace quillan
