/*
 * Sorts a frame into a ProtocolKind and gives the row of texts, offsets and gate flag for that
 * kind. ClassifyFrame reads the type field and passes it to ClassifyPacket, which searches the IP
 * protocol list for IPv4 and the EtherType list for other types.
 */
#include "protocol_table.h"

#include "frame_bytes.h"

namespace quillan {
namespace {

constexpr ProtocolText kIcmp = "ICMP";
constexpr ProtocolText kTcp = "TCP";
constexpr ProtocolText kUdp = "UDP";
// The longest text here: 18 characters and a NUL, where ProtocolText has room for 19 and a NUL.
constexpr ProtocolText kUnknownIp = "Unknown IP package";
constexpr ProtocolText kArp = "ARP";
constexpr ProtocolText kRarp = "RARP";
constexpr ProtocolText kPup = "PUP";
constexpr ProtocolText kUnknownEthernet = "Unknown Ethernet";

// Indexed by ProtocolKind.
const ProtocolRow kRows[] = {
    {kIcmp, &FilterSettings::icmp, 26, 30, 0, 0, true},
    {kTcp, &FilterSettings::tcp, 26, 30, 34, 36, true},
    {kUdp, &FilterSettings::udp, 26, 30, 34, 36, true},
    {kUnknownIp, nullptr, 0, 0, 0, 0, true},
    {kArp, &FilterSettings::arp, 28, 38, 0, 0, false},
    {kRarp, nullptr, 0, 0, 0, 0, false},
    {kPup, nullptr, 0, 0, 0, 0, false},
    {kUnknownEthernet, nullptr, 0, 0, 0, 0, false},
};

}  // namespace

const std::array<EtherTypeEntry, 3> kEtherTypeRows = {{
    {0x0806, ProtocolKind::kArp},
    {0x8035, ProtocolKind::kRarp},
    {0x0200, ProtocolKind::kPup},
}};

const std::array<IpProtocolEntry, 3> kIpProtocolRows = {{
    {1, ProtocolKind::kIcmp},
    {6, ProtocolKind::kTcp},
    {17, ProtocolKind::kUdp},
}};

const ProtocolRow& ProtocolRowOf(ProtocolKind kind) {
  // No bounds check: a new ProtocolKind needs its row at the same position in kRows, or lookups
  // give the wrong row.
  return kRows[static_cast<int>(kind)];
}

ProtocolKind ClassifyPacket(std::uint16_t type, const FrameBytes& frame) {
  if (type == kIpv4Type) {
    if (!frame.Has(kIpProtocolOffset, 1)) return ProtocolKind::kUnknownIp;
    const std::uint8_t protocol = frame.U8(kIpProtocolOffset);
    // Protocol byte 17 gives kUdp; 2 matches no entry and falls through to kUnknownIp.
    for (const IpProtocolEntry& e : kIpProtocolRows)
      if (e.protocol == protocol) return e.kind;
    return ProtocolKind::kUnknownIp;
  }
  for (const EtherTypeEntry& e : kEtherTypeRows)
    if (e.type == type) return e.kind;
  // IPv6, type 0x86DD, has no entry and ends here.
  return ProtocolKind::kUnknownEthernet;
}

ProtocolKind ClassifyFrame(const FrameBytes& frame) {
  if (!frame.Has(kTypeOffset, 2)) return ProtocolKind::kUnknownEthernet;
  return ClassifyPacket(frame.Be16(kTypeOffset), frame);
}

}  // namespace quillan
