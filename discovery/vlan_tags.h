// VLAN tags between the source MAC and the type field (802.1Q, 802.1ad and
// the older 0x9100 outer tag). A host that watches a trunk port asks for them
// to be read; the window keeps the fixed offsets of an untagged frame.
#pragma once

#include <array>
#include <cstdint>

#include "frame_bytes.h"

namespace quillan {

enum class TagReading : std::uint8_t {
  kFixedOffsets,  // the type field at offset 12, whatever it holds
  kVlanTags,      // up to two tags read before the type field
};

// The tag protocol identifiers read, at either of the two places. The
// capture library's `vlan` takes the same three, so the kernel filter and
// the decoder agree on every frame.
inline constexpr std::array<std::uint16_t, 3> kVlanTagTypes = {0x8100, 0x88A8, 0x9100};
inline constexpr std::uint32_t kMaxVlanTags = 2;
inline constexpr std::uint32_t kVlanTagBytes = 4;

// No VLAN: an untagged frame, or one whose tags carry only a priority (VLAN
// id 0 means "none" in 802.1Q itself).
inline constexpr std::uint16_t kNoVlan = 0;

struct TaggedPacket {
  // The frame seen with its tags left out: the type field at offset 12 and
  // the network packet from offset 14, as in an untagged frame. Its first 12
  // bytes are not the frame's MACs when tags were read: read those from the
  // frame itself.
  FrameBytes packet;
  std::uint16_t vlan = kNoVlan;  // the innermost tag's VLAN id that is not 0
};

// With kFixedOffsets, or a frame without a whole tag at offset 12, the
// packet is the frame itself. A tag cut short is no tag: its type stays in
// the type field, and the frame is of no known type.
TaggedPacket ReadVlanTags(const FrameBytes& frame, TagReading reading);

}  // namespace quillan
