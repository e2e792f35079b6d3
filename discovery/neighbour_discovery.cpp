/*
 * Decides which IPv6 address, if any, a frame claims through neighbour discovery. One combined
 * header test turns away everything else first; the ICMPv6 type then picks the source or target
 * field, and ReadUnicast copies it out. The output address counts only when the result is not
 * kNone, since ReadUnicast copies the bytes before it tests them.
 */
#include "neighbour_discovery.h"

#include <algorithm>

#include "protocol_table.h"

namespace quillan {
namespace {

using namespace neighbour;

// A unicast address at `offset`, whole in the captured bytes.
bool ReadUnicast(const FrameBytes& packet, std::uint32_t offset, Ipv6Bytes& out) {
  if (!packet.Has(offset, 16)) return false;
  std::copy_n(packet.At(offset), 16, out.begin());
  return out[0] != kMulticastByte &&
         std::any_of(out.begin(), out.end(), [](std::uint8_t b) { return b != 0; });
}

// Makes no length check of its own: the caller's header test has covered bytes 12 to 55, and the
// source field ends at 37.
bool IsUnspecified(const FrameBytes& packet, std::uint32_t offset) {
  for (std::uint32_t i = 0; i < 16; ++i)
    if (packet.U8(offset + i) != 0) return false;
  return true;
}

}  // namespace

NeighbourClaim ReadNeighbourClaim(const FrameBytes& packet, Ipv6Bytes& address) {
  // The header up to the ICMPv6 code; the target is checked where it is read.
  if (!packet.Has(kTypeOffset, kIcmpCodeOffset + 1 - kTypeOffset) ||
      packet.Be16(kTypeOffset) != kIpv6Type || (packet.U8(kIpv6Offset) & 0xf0) != 0x60 ||
      packet.U8(kNextHeaderOffset) != kIcmpv6 || packet.U8(kHopLimitOffset) != kHopLimit ||
      packet.U8(kIcmpCodeOffset) != 0)
    return NeighbourClaim::kNone;
  const std::uint8_t type = packet.U8(kIcmpTypeOffset);
  if (type == kSolicitationType) {
    if (!IsUnspecified(packet, kSourceOffset)) {
      // A multicast source ends as kNone here; the target is not tried in its place.
      return ReadUnicast(packet, kSourceOffset, address) ? NeighbourClaim::kSolicitation
                                                         : NeighbourClaim::kNone;
    }
    return ReadUnicast(packet, kTargetOffset, address) ? NeighbourClaim::kProbe
                                                       : NeighbourClaim::kNone;
  }
  if (type == kAdvertisementType)
    return ReadUnicast(packet, kTargetOffset, address) ? NeighbourClaim::kAdvertisement
                                                       : NeighbourClaim::kNone;
  return NeighbourClaim::kNone;
}

}  // namespace quillan
