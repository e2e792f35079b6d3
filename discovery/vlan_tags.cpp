#include "vlan_tags.h"

#include "protocol_table.h"

namespace quillan {
namespace {

bool IsVlanTagType(std::uint16_t type) {
  for (const std::uint16_t t : kVlanTagTypes)
    if (t == type) return true;
  return false;
}

}  // namespace

TaggedPacket ReadVlanTags(const FrameBytes& frame, TagReading reading) {
  TaggedPacket tagged{frame, kNoVlan};
  if (reading == TagReading::kFixedOffsets) return tagged;
  std::uint32_t shift = 0;
  for (std::uint32_t tags = 0; tags < kMaxVlanTags; ++tags) {
    const std::uint32_t at = kTypeOffset + shift;
    if (!frame.Has(at, kVlanTagBytes) || !IsVlanTagType(frame.Be16(at))) break;
    const std::uint16_t id = frame.Be16(at + 2) & 0x0fff;
    if (id != kNoVlan) tagged.vlan = id;
    shift += kVlanTagBytes;
  }
  if (shift != 0) tagged.packet = FrameBytes(frame.At(shift), frame.Length() - shift);
  return tagged;
}

}  // namespace quillan
