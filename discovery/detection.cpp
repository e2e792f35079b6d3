#include "detection.h"

#include <cstring>

#include "frame_bytes.h"
#include "protocol_table.h"
#include "vlan_tags.h"

namespace quillan {

// Each comparison covers fewer bytes than its field holds and a text with no
// NUL, so comparing bytes gives what comparing up to a terminator would, and
// the compiler turns it into a few word compares.
bool IsMakerDeviceFrame(const PacketSummary& r) {
  static_assert(sizeof r.srcMac >= 8 && sizeof r.srcIp >= 10);
  return std::memcmp(r.srcMac, kMakerOui, 8) == 0 &&
         std::memcmp(r.srcIp, "0.0.0.0", 7) != 0 &&
         std::memcmp(r.srcIp, kNoAddress, 10) != 0;
}

bool TakeNewDevice(const PacketSummary& r, SeenMacList& seen) {
  if (!IsMakerDeviceFrame(r) || seen.Contains(r.srcMac)) return false;
  seen.Add(r.srcMac);
  return true;
}

bool SenderHeaderIsSound(std::uint16_t type, const FrameBytes& packet) {
  for (const SenderHeaderCheck& c : kSenderHeaderChecks) {
    if (c.type != type) continue;
    if (!packet.Has(c.offset, c.bytes)) return false;
    const unsigned field =
        (c.bytes == 1 ? packet.U8(c.offset) : packet.Be16(c.offset)) & c.mask;
    if (c.atLeast ? field < c.value : field != c.value) return false;
  }
  return true;
}

bool EthernetSenderIsSound(const std::uint8_t* frameData, std::uint32_t capturedLength) {
  return EthernetSenderIsSound(frameData, capturedLength, TagReading::kFixedOffsets);
}

bool EthernetSenderIsSound(const std::uint8_t* frameData, std::uint32_t capturedLength,
                           TagReading tags) {
  const FrameBytes packet = ReadVlanTags(FrameBytes(frameData, capturedLength), tags).packet;
  // Without a type field the record carries no sender address either.
  return !packet.Has(kTypeOffset, 2) || SenderHeaderIsSound(packet.Be16(kTypeOffset), packet);
}

bool IsMakerNeighbourFrame(const FrameSender& sender) {
  std::uint64_t oui = 0;
  for (const std::uint8_t byte : kMakerOuiBytes) oui = oui << 8 | byte;
  return sender.neighbour != NeighbourClaim::kNone && sender.mac >> 24 == oui;
}

bool TakeNewDevice(const PacketSummary& r, const std::uint8_t* frame,
                   std::uint32_t capturedLength, SeenMacList& seen, TagReading tags) {
  // The cheap test first: most frames are not from the maker.
  return IsMakerDeviceFrame(r) && EthernetSenderIsSound(frame, capturedLength, tags) &&
         TakeNewDevice(r, seen);
}

}  // namespace quillan
