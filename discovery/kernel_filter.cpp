#include "kernel_filter.h"

#include <cstdio>
#include <cstdlib>

#include "detection.h"
#include "neighbour_discovery.h"
#include "protocol_table.h"

namespace quillan {
namespace {

// "ether[OFFSET:SIZE]": SIZE bytes of the frame from its first byte, in
// network byte order; a frame too short for them does not pass.
std::string FrameBytesAt(std::uint32_t offset, int size) {
  char text[32];
  std::snprintf(text, sizeof text, "ether[%u:%d]", static_cast<unsigned>(offset), size);
  return text;
}

// At least `digits` hexadecimal digits, so a value reads as its bytes.
std::string Hex(unsigned long value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*lx", digits, value);
  return text;
}

// The OUI as the first three bytes of a 32-bit word.
unsigned long OuiWord() {
  unsigned long word = 0;
  for (const std::uint8_t byte : kMakerOuiBytes) word = (word << 8) | byte;
  return word << 8;
}

// The filter language's names of the packets that carry a sender address:
// behind a `vlan`, a field of the packet is reachable only through them (the
// library moves them past each tag, also past one the adapter took off).
struct PacketName {
  std::uint16_t type;
  const char* name;
};
constexpr PacketName kPacketNames[] = {{kIpv4Type, "ip"}, {0x0806, "arp"}};

// How the filter reaches the type field and the packet's bytes: at the fixed
// offsets of an untagged frame, or relative to the packet behind the tags.
class FieldWriter {
 public:
  explicit FieldWriter(TagReading tags) : tags_(tags) {}

  std::string TypeIs(std::uint16_t type) const {
    if (tags_ == TagReading::kFixedOffsets) return FrameBytesAt(kTypeOffset, 2) + " = " + Hex(type, 4);
    return "ether proto " + Hex(type, 4);
  }

  // Bytes at an Ethernet offset past the type field, of a packet of `type`.
  std::string PacketBytes(std::uint16_t type, std::uint32_t offset, int size) const {
    if (tags_ == TagReading::kFixedOffsets) return FrameBytesAt(offset, size);
    for (const PacketName& p : kPacketNames)
      if (p.type == type)
        return std::string(p.name) + "[" + std::to_string(offset - kNetworkOffset) + ":" +
               std::to_string(size) + "]";
    std::abort();  // a row with a sender address of a type the table above lacks
  }

 private:
  static constexpr std::uint32_t kNetworkOffset = 14;
  TagReading tags_;
};

// What detection asks of the header of a packet of this Ethernet type.
std::string SenderHeaderClauses(const FieldWriter& at, std::uint16_t type) {
  std::string clauses;
  for (const SenderHeaderCheck& c : kSenderHeaderChecks) {
    if (c.type != type) continue;
    const unsigned long full = c.bytes == 1 ? 0xff : 0xffff;
    std::string field = at.PacketBytes(type, c.offset, c.bytes);
    if (c.mask != full) field += " & " + Hex(c.mask, 2 * c.bytes);
    clauses += " and " + field + (c.atLeast ? " >= " : " = ") + Hex(c.value, 2 * c.bytes);
  }
  return clauses;
}

// A row whose record carries a sender address: selected, its header vouching
// for the address, and the address there and not 0.0.0.0 (detection's
// "0.0.0.0" text is the zero address).
std::string RowWithSender(const FieldWriter& at, const std::string& selects, std::uint16_t type,
                          ProtocolKind kind) {
  const ProtocolRow& row = ProtocolRowOf(kind);
  return "(" + selects + SenderHeaderClauses(at, type) + " and " +
         at.PacketBytes(type, row.srcIpOffset, 4) + " != 0)";
}

// The packets that can show a device, wherever `at` reads them.
std::string DevicePackets(const FieldWriter& at) {
  std::string rows;
  const auto add = [&rows](const std::string& clause) {
    rows += (rows.empty() ? "" : " or ") + clause;
  };
  for (const IpProtocolEntry& e : kIpProtocolRows) {
    if (ProtocolRowOf(e.kind).srcIpOffset == 0) continue;
    add(RowWithSender(at,
                      at.TypeIs(kIpv4Type) + " and " +
                          at.PacketBytes(kIpv4Type, kIpProtocolOffset, 1) + " = " +
                          std::to_string(e.protocol),
                      kIpv4Type, e.kind));
  }
  for (const EtherTypeEntry& e : kEtherTypeRows) {
    if (ProtocolRowOf(e.kind).srcIpOffset == 0) continue;
    add(RowWithSender(at, at.TypeIs(e.type), e.type, e.kind));
  }
  return "(" + rows + ")";
}

// The maker's IPv6 packets, whose neighbour discovery claims the decoder
// picks (ReadNeighbourClaim): the type alone. Checks of the ICMPv6 header
// beside it made libpcap 1.10 (Debian 12) compile code that, on a live
// Linux adapter, dropped frames whose tag stayed in the frame (0x9100) even
// from the IPv4 rows; the maker's own IPv6 frames are few, and every other
// maker's flood is still dropped in the kernel.
std::string NeighbourPackets(const FieldWriter& at) { return "(" + at.TypeIs(kIpv6Type) + ")"; }

}  // namespace

std::string DeviceFrameFilter(TagReading tags) {
  const std::string maker =
      FrameBytesAt(kSrcMacOffset, 4) + " & 0xffffff00 = " + Hex(OuiWord(), 8);
  const FieldWriter at(tags);
  if (tags == TagReading::kFixedOffsets) return maker + " and " + DevicePackets(at) + " and not vlan";
  // Each `vlan` moves what follows it past one more tag: the packet untagged,
  // behind one tag, behind two. The MAC stays at its fixed offset.
  // The front end reading tags also keeps the IPv6 addresses that the
  // maker's devices claim in neighbour discovery.
  const std::string packets = "(" + DevicePackets(at) + " or " + NeighbourPackets(at) + ")";
  std::string tagged = packets;
  for (std::uint32_t i = 0; i < kMaxVlanTags; ++i) tagged = packets + " or (vlan and (" + tagged + "))";
  return maker + " and (" + tagged + ")";
}

}  // namespace quillan
