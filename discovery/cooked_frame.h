// Frames of Linux "cooked" captures (what `tcpdump -i any` writes): a
// pseudo-header of the capturing host in place of the Ethernet header, then
// the network packet. They decode into the same record as Ethernet frames.
#pragma once

#include <cstdint>

#include "packet_summary.h"

namespace quillan {

// The two header layouts: libpcap's LINUX_SLL (16 bytes) and LINUX_SLL2
// (20 bytes).
enum class CookedFormat : std::uint8_t { kSll, kSll2 };

// The viewer's decoding of one cooked frame, like DecodeRecordFrame: no gate,
// no counters, `id` holds the row number. `srcMac` is the header's link-layer
// address when that is six bytes long, and the no-MAC placeholder otherwise;
// `dstMac` is the placeholder, since the header carries none. The protocol
// comes from the header's protocol type, addresses and ports from the
// network packet behind the header, by the same table as for Ethernet;
// `capLen` and the preview cover the whole captured frame. Never reads past
// capturedLength. Allocates nothing.
void DecodeCookedRecordFrame(CookedFormat format, const std::uint8_t* frame,
                             std::uint32_t capturedLength, std::uint32_t rowNumber,
                             PacketSummary& out);

// Whether the header behind the cooked header vouches for the sender address
// that the record took from it (SenderHeaderIsSound); false when the
// protocol type was not captured.
bool CookedSenderIsSound(CookedFormat format, const std::uint8_t* frame,
                         std::uint32_t capturedLength);

// True when the header says the capturing host sent the frame itself
// (packet type "outgoing"); false also when the header is cut short.
bool IsOutgoingCookedFrame(CookedFormat format, const std::uint8_t* frame,
                           std::uint32_t capturedLength);

}  // namespace quillan
