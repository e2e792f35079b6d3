// The sender of a decoded frame as numbers, beside the record's texts: what
// a sink that keeps devices by address reads, so that it never parses text
// that the decoder has just written.
#pragma once

#include <cstdint>

#include "neighbour_discovery.h"

namespace quillan {

struct FrameSender {
  // The source MAC's six bytes, the first in the high byte of the 48 bits;
  // 0 where the record holds the no-MAC placeholder.
  std::uint64_t mac = 0;
  // The sender's IPv4 address, the first byte in the high byte; 0 where the
  // record holds the no-address placeholder (a device frame has neither).
  std::uint32_t ip = 0;
  // The innermost VLAN id of a frame decoded with its tags read; 0 for an
  // untagged frame, one with a priority tag alone, or tags not read.
  std::uint16_t vlan = 0;
  // With VLAN tags read (the Linux hosts): the IPv6 address an ICMPv6
  // neighbour discovery frame claims for its sender, and how; kNone for any
  // other frame, or with fixed offsets.
  NeighbourClaim neighbour = NeighbourClaim::kNone;
  Ipv6Bytes ipv6{};
};

}  // namespace quillan
