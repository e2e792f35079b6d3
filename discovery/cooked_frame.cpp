#include "cooked_frame.h"

#include "detection.h"
#include "frame_bytes.h"
#include "protocol_table.h"
#include "record_fields.h"
#include "text_format.h"

namespace quillan {
namespace {

// Where each header keeps what decoding needs. Multi-byte values are in
// network byte order.
struct CookedLayout {
  std::uint32_t packetTypeOffset;
  std::uint32_t packetTypeBytes;
  std::uint32_t addressLengthOffset;
  std::uint32_t addressLengthBytes;
  std::uint32_t addressOffset;
  std::uint32_t protocolOffset;
  std::uint32_t headerBytes;  // where the network packet begins
};

// Indexed by CookedFormat.
constexpr CookedLayout kLayouts[] = {
    {0, 2, 4, 2, 6, 14, 16},   // LINUX_SLL
    {10, 1, 11, 1, 12, 0, 20}, // LINUX_SLL2
};

constexpr std::uint32_t kPacketOutgoing = 4;
constexpr std::uint32_t kMacBytes = 6;
constexpr std::uint32_t kEthernetHeaderBytes = 14;

const CookedLayout& LayoutOf(CookedFormat format) {
  return kLayouts[static_cast<int>(format)];
}

// A one- or two-byte header field; false when it was not captured.
bool ReadField(const FrameBytes& frame, std::uint32_t offset, std::uint32_t bytes,
               std::uint32_t& value) {
  if (!frame.Has(offset, bytes)) return false;
  value = bytes == 1 ? frame.U8(offset) : frame.Be16(offset);
  return true;
}

// The network packet placed where an Ethernet frame carries it, so that the
// Ethernet offsets of the protocol table apply. Its first 14 bytes are the
// end of the cooked header: nothing reads them through this view (the table
// reads from offset 23 on). Empty when the header itself was cut short.
FrameBytes PacketAtEthernetOffsets(const FrameBytes& frame, std::uint32_t headerBytes) {
  if (!frame.Has(headerBytes, 0)) return FrameBytes(nullptr, 0);
  const std::uint32_t shift = headerBytes - kEthernetHeaderBytes;
  return FrameBytes(frame.At(shift), frame.Length() - shift);
}

void WriteSourceMac(const CookedLayout& layout, const FrameBytes& frame, char* out) {
  std::uint32_t length = 0;
  if (ReadField(frame, layout.addressLengthOffset, layout.addressLengthBytes, length) &&
      length == kMacBytes)
    fields::WriteMacAt(out, frame, layout.addressOffset);
  else
    text::WriteText(out, kNoMac);
}

}  // namespace

void DecodeCookedRecordFrame(CookedFormat format, const std::uint8_t* frameData,
                             std::uint32_t capturedLength, std::uint32_t rowNumber,
                             PacketSummary& out) {
  const CookedLayout& layout = LayoutOf(format);
  const FrameBytes frame(frameData, capturedLength);
  WriteSourceMac(layout, frame, out.srcMac);
  text::WriteText(out.dstMac, kNoMac);
  text::WriteDecimal(out.capLen, frame.Length());
  fields::WritePreview(out.dataPreview, frame);

  const FrameBytes packet = PacketAtEthernetOffsets(frame, layout.headerBytes);
  std::uint32_t type = 0;
  // Without its protocol type a frame is "Unknown Ethernet", as an Ethernet
  // frame without its type field is.
  const ProtocolKind kind = ReadField(frame, layout.protocolOffset, 2, type)
                                ? ClassifyPacket(static_cast<std::uint16_t>(type), packet)
                                : ProtocolKind::kUnknownEthernet;
  fields::WriteAddressesBeforeGate(kind, packet, out);
  fields::WriteViewerTexts(kind, packet, rowNumber, out);
}

bool CookedSenderIsSound(CookedFormat format, const std::uint8_t* frameData,
                         std::uint32_t capturedLength) {
  const CookedLayout& layout = LayoutOf(format);
  const FrameBytes frame(frameData, capturedLength);
  std::uint32_t type = 0;
  return ReadField(frame, layout.protocolOffset, 2, type) &&
         SenderHeaderIsSound(static_cast<std::uint16_t>(type),
                             PacketAtEthernetOffsets(frame, layout.headerBytes));
}

bool IsOutgoingCookedFrame(CookedFormat format, const std::uint8_t* frameData,
                           std::uint32_t capturedLength) {
  const CookedLayout& layout = LayoutOf(format);
  std::uint32_t packetType = 0;
  return ReadField(FrameBytes(frameData, capturedLength), layout.packetTypeOffset,
                   layout.packetTypeBytes, packetType) &&
         packetType == kPacketOutgoing;
}

}  // namespace quillan
