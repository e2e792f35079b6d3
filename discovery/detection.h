// Which decoded frames report one of the maker's devices.
#pragma once

#include <array>
#include <cstdint>

#include "frame_sender.h"
#include "packet_summary.h"
#include "seen_mac_list.h"
#include "vlan_tags.h"

namespace quillan {

inline constexpr char kMakerOui[] = "02:5C:B1";

namespace detection_detail {
constexpr std::uint8_t HexDigit(char c) {
  return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}
constexpr std::uint8_t HexByte(const char* text) {
  return static_cast<std::uint8_t>(HexDigit(text[0]) * 16 + HexDigit(text[1]));
}
}  // namespace detection_detail

// kMakerOui as the first three bytes of a source address.
inline constexpr std::array<std::uint8_t, 3> kMakerOuiBytes = {
    detection_detail::HexByte(kMakerOui), detection_detail::HexByte(kMakerOui + 3),
    detection_detail::HexByte(kMakerOui + 6)};

class FrameBytes;

// The first three conditions: the maker's OUI, and a sender address that is
// neither 0.0.0.0 nor the no-address placeholder.
bool IsMakerDeviceFrame(const PacketSummary& record);

// All four conditions; on success the MAC is recorded in `seen`, so the device
// is reported once per scan. The record alone: callers that have the frame
// use the frame's form below.
bool TakeNewDevice(const PacketSummary& record, SeenMacList& seen);

// One condition on a header field of the network packet, at the offsets an
// Ethernet frame has it: (the `bytes`-byte value at `offset` & mask) compared
// with `value`. A packet too short for the field fails it.
struct SenderHeaderCheck {
  std::uint16_t type;  // the Ethernet type of the packets it applies to
  std::uint32_t offset;
  std::uint8_t bytes;  // 1 or 2
  std::uint16_t mask;
  bool atLeast;  // false: equal
  std::uint16_t value;
};

// A sender address is taken from a packet only where its header says the
// address is one: ARP for Ethernet and IPv4 addresses (hardware type 1,
// protocol type 0x0800, lengths 6 and 4), IPv4 of version 4 with a header of
// at least 20 bytes. Else the bytes at the address's offset are something
// else (a malformed ARP, what is left of a VLAN tag that a cooked capture
// dropped) and the address would be made up.
inline constexpr std::array<SenderHeaderCheck, 6> kSenderHeaderChecks = {{
    {0x0806, 14, 2, 0xffff, false, 1},
    {0x0806, 16, 2, 0xffff, false, 0x0800},
    {0x0806, 18, 1, 0xff, false, 6},
    {0x0806, 19, 1, 0xff, false, 4},
    {0x0800, 14, 1, 0xf0, false, 0x40},
    {0x0800, 14, 1, 0x0f, true, 5},
}};

// Whether the header of a packet of Ethernet type `type`, placed at Ethernet
// offsets, vouches for its sender address; true for types without checks.
bool SenderHeaderIsSound(std::uint16_t type, const FrameBytes& packet);
// The same for an Ethernet frame, read at fixed offsets or, as it was
// decoded, past its VLAN tags: a tag in front of a truncated or malformed
// header leaves the header as unsound as it is without one.
bool EthernetSenderIsSound(const std::uint8_t* frame, std::uint32_t capturedLength);
bool EthernetSenderIsSound(const std::uint8_t* frame, std::uint32_t capturedLength,
                           TagReading tags);

// A frame of the maker's OUI that claims an IPv6 address in neighbour
// discovery (FrameSender::neighbour): a sighting for the watcher, which
// keeps devices' IPv6 addresses; `scan` and the window still report a
// device by its IPv4 sender alone.
bool IsMakerNeighbourFrame(const FrameSender& sender);

// TakeNewDevice for the Ethernet frame the record was decoded from: also
// the frame's header must vouch for the sender address.
bool TakeNewDevice(const PacketSummary& record, const std::uint8_t* frame,
                   std::uint32_t capturedLength, SeenMacList& seen,
                   TagReading tags = TagReading::kFixedOffsets);

}  // namespace quillan
