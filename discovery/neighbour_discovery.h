// The IPv6 address a device claims in an ICMPv6 neighbour discovery frame:
// a solicitation's source, an advertisement's target, and the tentative
// target of a duplicate-address-detection probe (a solicitation from ::).
// Read at fixed offsets of the packet behind any VLAN tags; every field is
// checked against the captured length, and a header that does not vouch for
// the address (another version, extension headers, a hop limit a router
// could have changed, a code that is not 0) claims none.
#pragma once

#include <array>
#include <cstdint>

#include "frame_bytes.h"

namespace quillan {

enum class NeighbourClaim : std::uint8_t { kNone, kSolicitation, kAdvertisement, kProbe };

using Ipv6Bytes = std::array<std::uint8_t, 16>;

inline constexpr std::uint16_t kIpv6Type = 0x86DD;

// Offsets in an Ethernet frame whose IPv6 header starts at 14. The kernel
// filter is written from the same numbers.
namespace neighbour {
inline constexpr std::uint32_t kIpv6Offset = 14;
inline constexpr std::uint32_t kNextHeaderOffset = 20;
inline constexpr std::uint32_t kHopLimitOffset = 21;
inline constexpr std::uint32_t kSourceOffset = 22;
inline constexpr std::uint32_t kIcmpTypeOffset = 54;
inline constexpr std::uint32_t kIcmpCodeOffset = 55;
inline constexpr std::uint32_t kTargetOffset = 62;
inline constexpr std::uint8_t kIcmpv6 = 58;
// Neighbour discovery's own frames are sent with the highest hop limit; one
// that passed a router has a lower one.
inline constexpr std::uint8_t kHopLimit = 255;
inline constexpr std::uint8_t kSolicitationType = 135;
inline constexpr std::uint8_t kAdvertisementType = 136;
inline constexpr std::uint8_t kMulticastByte = 0xff;
}  // namespace neighbour

// `packet` at Ethernet offsets (the type field at 12). On a claim, `address`
// holds the address claimed: never ::, never a multicast address.
NeighbourClaim ReadNeighbourClaim(const FrameBytes& packet, Ipv6Bytes& address);

// fe80::/10: an address that names the device on its link alone.
inline bool IsLinkLocal(const Ipv6Bytes& a) { return a[0] == 0xfe && (a[1] & 0xc0) == 0x80; }

}  // namespace quillan
