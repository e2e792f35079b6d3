// Decoding of one Ethernet frame into a PacketSummary, with the protocol gate
// and the packet counters of a scan.
#pragma once

#include <cstdint>

#include "filter_settings.h"
#include "frame_sender.h"
#include "packet_summary.h"
#include "vlan_tags.h"

namespace quillan {

// ID counts frames that passed the gate, TotalPacket every decoded frame. Both
// stop at kCounterLimit, the largest value their nine-digit texts can show,
// rather than overflowing the 32-bit signed counter.
struct PacketCounters {
  std::int32_t id = 0;
  std::int32_t totalPacket = 0;
};
inline constexpr std::int32_t kCounterLimit = 999'999'999;

// Decodes frame bytes [0, capturedLength) into `out`, applies the protocol
// gate of `filter`, counts the frame and writes both counter texts. Never
// reads past capturedLength: a field whose bytes were not captured gets its
// placeholder. Allocates nothing.
void DecodeFrame(const std::uint8_t* frame, std::uint32_t capturedLength,
                 const FilterSettings& filter, PacketCounters& counters,
                 PacketSummary& out);
// The same, also giving the sender's addresses as numbers: the same bytes
// as the record's srcMac and srcIp texts. With kVlanTags the protocol,
// addresses and ports come from the packet behind up to two VLAN tags, and
// `sender.vlan` names the innermost VLAN; the MACs, length and preview are
// the frame's as captured.
void DecodeFrame(const std::uint8_t* frame, std::uint32_t capturedLength,
                 const FilterSettings& filter, PacketCounters& counters,
                 PacketSummary& out, FrameSender& sender,
                 TagReading tags = TagReading::kFixedOffsets);

// The capture file viewer's decoding: no gate, no counters, `id` holds the
// row number, and an IPv4 frame of another protocol reads
// "unknown IP package". `totalPacket` is left empty and `filtered` 0.
void DecodeRecordFrame(const std::uint8_t* frame, std::uint32_t capturedLength,
                       std::uint32_t rowNumber, PacketSummary& out);

}  // namespace quillan
