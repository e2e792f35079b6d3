/*
 * Builds network frames byte by byte for tests and parses the textual addresses that go into them.
 * The layers nest: a function writes the ARP, IPv4 or IPv6 part and passes it to EthernetFrame,
 * while Tagged, PacketOf and the SLL functions rework or rewrap finished bytes. Multi-byte fields
 * are in network order, whatever the machine. Malformed address text aborts the test run, so the
 * parsers have no error result to check.
 */
#include "frame_builder.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quillan::test {
namespace {

[[noreturn]] void BadFixture(const char* what, const std::string& text) {
  std::fprintf(stderr, "bad test fixture %s: %s\n", what, text.c_str());
  std::abort();
}

// Returns -1 for anything but a hexadecimal digit, which ParseMac turns into an abort.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// High byte first: 0x0800 becomes 08 00.
void Append16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

template <typename T>
void Append(Bytes& out, const T& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

Mac ParseMac(const std::string& text) {
  Mac mac{};
  // Six pairs of digits and five separators make 17 characters.
  if (text.size() != 17) BadFixture("MAC", text);
  for (int i = 0; i < 6; ++i) {
    // Pair i starts at 3 * i; the separator after it is not looked at. For "5C" the result is 5 *
    // 16 + 12 = 92.
    const int hi = HexValue(text[i * 3]);
    const int lo = HexValue(text[i * 3 + 1]);
    if (hi < 0 || lo < 0) BadFixture("MAC", text);
    mac[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return mac;
}

Ipv4 ParseIpv4(const std::string& text) {
  Ipv4 ip{};
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 ||
      a > 255 || b > 255 || c > 255 || d > 255)
    BadFixture("IPv4", text);
  ip = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
        static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
  return ip;
}

// The destination comes first on the wire, before the source. Neither padding nor a frame check
// sequence is added, so short payloads make short frames.
Bytes EthernetFrame(const Mac& dst, const Mac& src, std::uint16_t type,
                    const Bytes& payload) {
  Bytes f;
  Append(f, dst);
  Append(f, src);
  Append16(f, type);
  Append(f, payload);
  return f;
}

Bytes Ipv4Frame(const Mac& dst, const Mac& src, std::uint8_t protocol,
                const Ipv4& srcIp, const Ipv4& dstIp, const Bytes& transport) {
  Bytes ip;
  ip.push_back(0x45);  // version 4, 20-byte header
  ip.push_back(0x00);
  // The total length includes the header: 8 transport bytes give 28.
  Append16(ip, static_cast<std::uint16_t>(20 + transport.size()));
  Append16(ip, 0x1234);  // identification
  Append16(ip, 0x4000);  // don't fragment
  ip.push_back(64);      // TTL
  ip.push_back(protocol);
  Append16(ip, 0);       // checksum (not consulted)
  Append(ip, srcIp);
  Append(ip, dstIp);
  Append(ip, transport);
  return EthernetFrame(dst, src, 0x0800, ip);
}

// TCP and UDP both begin with these two ports, so the result serves for either. The rest is zero,
// and a length below 4 is raised to 4 so that the ports are never cut.
Bytes Ports(std::uint16_t srcPort, std::uint16_t dstPort, std::size_t length) {
  Bytes t;
  Append16(t, srcPort);
  Append16(t, dstPort);
  t.resize(length < 4 ? 4 : length, 0);
  return t;
}

namespace {
Bytes ArpBody(std::uint16_t op, const Mac& senderMac, const Ipv4& senderIp,
              const Mac& targetMac, const Ipv4& targetIp) {
  Bytes a;
  Append16(a, 1);       // hardware type Ethernet
  Append16(a, 0x0800);  // protocol type IPv4
  // The lengths of the two address kinds: 6 bytes for a MAC, 4 for IPv4.
  a.push_back(6);
  a.push_back(4);
  Append16(a, op);
  Append(a, senderMac);
  Append(a, senderIp);
  Append(a, targetMac);
  Append(a, targetIp);
  a.resize(46, 0);  // pad the frame to the 60-byte minimum
  return a;
}
}  // namespace

Bytes ArpFrame(const Mac& srcMac, const Ipv4& senderIp, const Ipv4& targetIp,
               bool reply, const Mac& dst) {
  // A request leaves the target MAC zero, as that is what it asks for; a reply names the host it
  // is sent to.
  const Mac unknown{};
  return EthernetFrame(dst, srcMac, 0x0806,
                       ArpBody(reply ? 2 : 1, srcMac, senderIp,
                               reply ? dst : unknown, targetIp));
}

Bytes RarpFrame(const Mac& srcMac) {
  // Operation 3 is a reverse request: the host gives its own MAC as both sender and target, and
  // both IP addresses stay zero because it does not know its own yet.
  return EthernetFrame(kBroadcast, srcMac, 0x8035,
                       ArpBody(3, srcMac, Ipv4{}, srcMac, Ipv4{}));
}

Bytes Tagged(Bytes frame, std::uint16_t tpid, std::uint16_t tci) {
  const Bytes tag = {static_cast<std::uint8_t>(tpid >> 8), static_cast<std::uint8_t>(tpid),
                     static_cast<std::uint8_t>(tci >> 8), static_cast<std::uint8_t>(tci)};
  // Offset 12 is just behind the two MACs, so the old type field now follows the tag. A second
  // call puts its tag outside the first. The frame must have at least 12 bytes.
  frame.insert(frame.begin() + 12, tag.begin(), tag.end());
  return frame;
}

Bytes NeighbourSolicitation(const Mac& src, const Ipv6& target, bool probe) {
  // An IPv6 multicast MAC is 33:33 followed by the last four bytes of the group address, here ff
  // and the last three bytes of the target.
  const Mac group = {0x33, 0x33, 0xff, target[13], target[14], target[15]};
  // The payload is 8 bytes of ICMPv6 header and 16 of target, so 24, or 32 with the 8-byte option
  // that a probe leaves out. 58 is ICMPv6, and neighbour discovery requires a hop limit of 255.
  Bytes ip6 = {0x60, 0, 0, 0, 0, static_cast<std::uint8_t>(probe ? 24 : 32), 58, 255};
  Ipv6 from{};
  // A probe for a duplicate address keeps the all-zero source, because the sender does not own an
  // address yet.
  if (!probe) {
    // The link-local address is made from the MAC by flipping bit 2 of its first byte and putting
    // ff fe in the middle: 02:5C:B1:00:00:02 gives fe80::5c:b1ff:fe00:2.
    from = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(src[0] ^ 2), src[1], src[2],
            0xff, 0xfe, src[3], src[4], src[5]};
  }
  const Ipv6 to = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, target[13], target[14], target[15]};
  ip6.insert(ip6.end(), from.begin(), from.end());
  ip6.insert(ip6.end(), to.begin(), to.end());
  const Bytes icmp = {135, 0, 0, 0, 0, 0, 0, 0};
  ip6.insert(ip6.end(), icmp.begin(), icmp.end());
  ip6.insert(ip6.end(), target.begin(), target.end());
  if (!probe) {
    // Option 1 carries the sender's MAC. Its length counts units of 8 bytes, and 2 + 6 bytes make
    // one.
    ip6.push_back(1);
    ip6.push_back(1);
    ip6.insert(ip6.end(), src.begin(), src.end());
  }
  return EthernetFrame(group, src, 0x86DD, ip6);
}

Bytes NeighbourFrame(const Mac& src, std::uint8_t icmpType, const Ipv6& from, const Ipv6& target) {
  // Any type other than 135 is addressed like an advertisement to all nodes, ff02::1.
  const bool solicitation = icmpType == 135;
  const Mac group = solicitation ? Mac{0x33, 0x33, 0xff, target[13], target[14], target[15]}
                                 : Mac{0x33, 0x33, 0, 0, 0, 1};
  const Ipv6 to = solicitation ? Ipv6{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, target[13],
                                      target[14], target[15]}
                               : Ipv6{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  Bytes ip6 = {0x60, 0, 0, 0, 0, 24, 58, 255};
  ip6.insert(ip6.end(), from.begin(), from.end());
  ip6.insert(ip6.end(), to.begin(), to.end());
  // 0x20 is the override flag of an advertisement, which tells receivers to replace a cached MAC.
  const Bytes icmp = {icmpType, 0, 0, 0, static_cast<std::uint8_t>(solicitation ? 0 : 0x20), 0, 0, 0};
  ip6.insert(ip6.end(), icmp.begin(), icmp.end());
  ip6.insert(ip6.end(), target.begin(), target.end());
  return EthernetFrame(group, src, 0x86DD, ip6);
}

// Groups of hexadecimal digits, "::" at most once for the zero groups.
Ipv6 ParseIpv6(const std::string& text) {
  // Groups before "::" go to head and those after it to tail, since the number of zero groups
  // between them is known only at the end.
  std::vector<unsigned> head, tail;
  std::vector<unsigned>* into = &head;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "::") == 0) {
      if (gap) BadFixture("IPv6", text);
      gap = true;
      into = &tail;
      i += 2;
      continue;
    }
    if (text[i] == ':' && i != 0) ++i;
    unsigned group = 0, digits = 0;
    unsigned value;
    // Up to five digits are read so that a group that is too long, such as "12345", is noticed and
    // refused below.
    while (i < text.size() && digits < 5 &&
           std::sscanf(text.substr(i, 1).c_str(), "%1x", &value) == 1) {
      group = group * 16 + value;
      ++digits;
      ++i;
    }
    if (digits == 0 || digits > 4) BadFixture("IPv6", text);
    into->push_back(group);
  }
  // Without "::" all eight groups must be written out.
  if (head.size() + tail.size() > 8 || (!gap && head.size() != 8)) BadFixture("IPv6", text);
  std::vector<unsigned> groups = head;
  // "fe80::1" has one group on each side: head is filled with zeros up to seven groups, then the
  // tail takes the eighth place.
  groups.resize(8 - tail.size(), 0);
  groups.insert(groups.end(), tail.begin(), tail.end());
  Ipv6 ip{};
  for (std::size_t g = 0; g < 8; ++g) {
    ip[2 * g] = static_cast<std::uint8_t>(groups[g] >> 8);
    ip[2 * g + 1] = static_cast<std::uint8_t>(groups[g]);
  }
  return ip;
}

Bytes PacketOf(const Bytes& ethernetFrame) {
  // Drops the 14-byte Ethernet header, which the frame must have in full.
  return Bytes(ethernetFrame.begin() + 14, ethernetFrame.end());
}

namespace {
// The address field is 8 bytes whatever the address's length.
Bytes AddressField(const Bytes& address) {
  Bytes field = address;
  // A 6-byte MAC gets two zero bytes, and an address longer than 8 is cut. The length field in the
  // headers still holds the real size.
  field.resize(8);
  return field;
}
}  // namespace

// The 16-byte Linux cooked header, with the protocol last, directly before the packet.
Bytes SllFrame(const CookedHeader& h, const Bytes& packet) {
  Bytes f;
  Append16(f, h.packetType);
  Append16(f, h.hardwareType);
  Append16(f, static_cast<std::uint16_t>(h.address.size()));
  Append(f, AddressField(h.address));
  Append16(f, h.protocol);
  Append(f, packet);
  return f;
}

// The second version takes 20 bytes: the protocol moves to the front, an interface index is added,
// and packet type and address length shrink to one byte each.
Bytes Sll2Frame(const CookedHeader& h, const Bytes& packet) {
  Bytes f;
  Append16(f, h.protocol);
  Append16(f, 0);  // reserved
  Append16(f, 0);  // interface index, high half
  Append16(f, 3);  // and low half
  Append16(f, h.hardwareType);
  f.push_back(static_cast<std::uint8_t>(h.packetType));
  f.push_back(static_cast<std::uint8_t>(h.address.size()));
  Append(f, AddressField(h.address));
  Append(f, packet);
  return f;
}

}  // namespace quillan::test
