// Builds Ethernet frames for tests: the layouts the decoder reads, written
// byte by byte so that a test states exactly what goes on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace quillan::test {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;
using Ipv4 = std::array<std::uint8_t, 4>;

// "02:5C:B1:20:05:00" or "02-5c-b1-20-05-00" to bytes; aborts the test
// program on malformed input (fixtures are ours).
Mac ParseMac(const std::string& text);
Ipv4 ParseIpv4(const std::string& text);

inline constexpr Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Ethernet header alone, with any type value.
Bytes EthernetFrame(const Mac& dst, const Mac& src, std::uint16_t type,
                    const Bytes& payload = {});

// Ethernet + a 20-byte IPv4 header with the given protocol number, then
// `transport` (for TCP/UDP start it with the two ports, see Ports()).
Bytes Ipv4Frame(const Mac& dst, const Mac& src, std::uint8_t protocol,
                const Ipv4& srcIp, const Ipv4& dstIp, const Bytes& transport = {});

// Source and destination port followed by zeros up to `length` bytes.
Bytes Ports(std::uint16_t srcPort, std::uint16_t dstPort, std::size_t length = 8);

// Ethernet/IPv4 ARP (request when `reply` is false), padded to 60 bytes.
Bytes ArpFrame(const Mac& srcMac, const Ipv4& senderIp, const Ipv4& targetIp,
               bool reply = false, const Mac& dst = kBroadcast);

// RARP frame with the same body layout as ARP.
Bytes RarpFrame(const Mac& srcMac);

// The frame with a VLAN tag (tag protocol `tpid`, tag control `tci`: VLAN 42
// by default) after its MACs; a tagged frame tagged again gets the new tag
// outside the other.
Bytes Tagged(Bytes frame, std::uint16_t tpid = 0x8100, std::uint16_t tci = 42);

using Ipv6 = std::array<std::uint8_t, 16>;

// An IPv6 neighbour solicitation for `target` from `src`, to the target's
// solicited-node group: from the link-local address made of the MAC with
// its own MAC as an option, or, as a duplicate-address probe, from `::`
// without one. The checksum is left 0: nothing here reads it.
Bytes NeighbourSolicitation(const Mac& src, const Ipv6& target, bool probe);
// Neighbour discovery frames of any source and target: a solicitation (135,
// to the target's solicited-node group) or an advertisement (136, to all
// nodes), hop limit 255, without options.
Bytes NeighbourFrame(const Mac& src, std::uint8_t icmpType, const Ipv6& from, const Ipv6& target);
Ipv6 ParseIpv6(const std::string& text);

// The network packet that an Ethernet frame carries: its bytes from 14 on.
Bytes PacketOf(const Bytes& ethernetFrame);

// Linux cooked frames, as `tcpdump -i any` captures them: a pseudo-header
// (LINUX_SLL: 16 bytes, LINUX_SLL2: 20 bytes) and the network packet. The
// link-layer address field holds `address` (at most 8 bytes) and its
// length field says address.size().
struct CookedHeader {
  std::uint16_t packetType;   // 0 to us, 1 broadcast, 2 multicast, 3 to another host, 4 sent by us
  std::uint16_t hardwareType; // ARPHRD_ value: 1 Ethernet, 768 IP tunnel, 772 loopback
  Bytes address;
  std::uint16_t protocol;     // Ethernet type value
};
inline constexpr std::uint16_t kPacketOutgoing = 4;
Bytes SllFrame(const CookedHeader& header, const Bytes& packet);
Bytes Sll2Frame(const CookedHeader& header, const Bytes& packet);

}  // namespace quillan::test
