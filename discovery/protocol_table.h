// The rows of the protocol table: which texts a frame of each kind gets and
// which gate flag can stop it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "filter_settings.h"

namespace quillan {

enum class ProtocolKind : std::uint8_t {
  kIcmp,
  kTcp,
  kUdp,
  kUnknownIp,
  kArp,
  kRarp,
  kPup,
  kUnknownEthernet,
};

// Size of the record's protocol field. Every protocol text is stored padded
// with NULs to this size, so that it is copied as one block of known size.
inline constexpr std::size_t kProtocolTextBytes = 20;
using ProtocolText = char[kProtocolTextBytes];

struct ProtocolRow {
  const ProtocolText& text;
  // Gate flag that lets this row through when allProtocols is clear; null for
  // rows that are never stopped.
  std::uint8_t FilterSettings::*gate;
  // Frame offsets of the four-byte addresses and two-byte ports; 0 where the
  // row carries none (offset 0 is the destination MAC, never an address).
  std::uint8_t srcIpOffset;
  std::uint8_t dstIpOffset;
  std::uint8_t srcPortOffset;
  std::uint8_t dstPortOffset;
  // IPv4 rows write their addresses before the gate is applied.
  bool addressesBeforeGate;
};

const ProtocolRow& ProtocolRowOf(ProtocolKind kind);

// Where the decoder reads what selects a row, and the values that select one.
inline constexpr std::uint32_t kSrcMacOffset = 6;
inline constexpr std::uint32_t kTypeOffset = 12;
inline constexpr std::uint32_t kIpProtocolOffset = 23;
inline constexpr std::uint16_t kIpv4Type = 0x0800;

struct EtherTypeEntry {
  std::uint16_t type;
  ProtocolKind kind;
};
struct IpProtocolEntry {
  std::uint8_t protocol;
  ProtocolKind kind;
};
// Rows chosen by the type field, and the IPv4 rows chosen by the protocol
// byte; a value in neither list selects one of the "Unknown" rows.
extern const std::array<EtherTypeEntry, 3> kEtherTypeRows;
extern const std::array<IpProtocolEntry, 3> kIpProtocolRows;

class FrameBytes;
// The row of a network packet of the given Ethernet type value that `frame`
// carries where an Ethernet frame does (from offset 14).
ProtocolKind ClassifyPacket(std::uint16_t type, const FrameBytes& frame);

// The row that a frame's type field (and for IPv4 its protocol byte) selects.
// A frame too short to hold the byte that decides is taken as the row of the
// wider family: "Unknown Ethernet" without a type field, "Unknown IP package"
// without a protocol byte.
ProtocolKind ClassifyFrame(const FrameBytes& frame);

}  // namespace quillan
