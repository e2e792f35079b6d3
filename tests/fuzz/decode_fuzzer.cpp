// libFuzzer target over everything that touches frame bytes: the scan's
// decoding with its gate and counters, also past VLAN tags, the IPv6
// address that a neighbour discovery frame claims, the viewer's
// decoding of Ethernet and of Linux cooked frames, device detection, model
// naming and the ARP log entry. Each frame is copied into a
// heap block of exactly its captured length, so AddressSanitizer stops any
// read past it. Invariants that must hold for every input are checked here;
// the expected texts come from the frame bytes, not from the decoder's code.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "cooked_frame.h"
#include "decode_frame.h"
#include "detection.h"
#include "neighbour_discovery.h"
#include "fuzz_input.h"
#include "identify_model.h"
#include "log_format.h"
#include "packet_summary.h"
#include "seen_mac_list.h"

using namespace quillan;

namespace {

#define FUZZ_CHECK(cond)                                                  \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #cond,       \
                   __FILE__, __LINE__);                                   \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

// What a frame's own bytes say its row is, when the bytes that decide were
// captured; nullptr when they were not.
const char* ExpectedProtocol(const std::uint8_t* f, std::uint32_t n, bool viewer) {
  if (n < 14) return nullptr;
  const unsigned type = f[12] << 8 | f[13];
  if (type == 0x0800) {
    if (n < 24) return nullptr;
    switch (f[23]) {
      case 1: return "ICMP";
      case 6: return "TCP";
      case 17: return "UDP";
      default: return viewer ? "unknown IP package" : "Unknown IP package";
    }
  }
  if (type == 0x0806) return "ARP";
  if (type == 0x8035) return "RARP";
  if (type == 0x0200) return "PUP";
  return "Unknown Ethernet";
}

// The gate flag that can stop a row, or nullptr for rows never stopped.
std::uint8_t FilterSettings::*GateOf(const char* protocol) {
  if (std::strcmp(protocol, "ICMP") == 0) return &FilterSettings::icmp;
  if (std::strcmp(protocol, "TCP") == 0) return &FilterSettings::tcp;
  if (std::strcmp(protocol, "UDP") == 0) return &FilterSettings::udp;
  if (std::strcmp(protocol, "ARP") == 0) return &FilterSettings::arp;
  return nullptr;
}

bool IsOneOf(const char* text, std::initializer_list<const char*> texts) {
  for (const char* t : texts)
    if (std::strcmp(text, t) == 0) return true;
  return false;
}

template <std::size_t N>
bool Terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

std::string Ipv4Text(const std::uint8_t* b) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

std::string MacText(const std::uint8_t* b) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1],
                b[2], b[3], b[4], b[5]);
  return text;
}

bool IsDecimalUpTo(const char* text, unsigned long limit) {
  if (*text == '\0' || std::strlen(text) > 9) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return std::strtoul(text, nullptr, 10) <= limit;
}

bool IsIpv4TextOrPlaceholder(const char* text) {
  if (std::strcmp(text, kNoAddress) == 0) return true;
  unsigned a, b, c, d;
  char tail;
  return std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) == 4 &&
         a < 256 && b < 256 && c < 256 && d < 256 &&
         Ipv4Text(std::array<std::uint8_t, 4>{std::uint8_t(a), std::uint8_t(b),
                                              std::uint8_t(c), std::uint8_t(d)}
                      .data()) == text;
}

bool IsPortTextOrPlaceholder(const char* text) {
  return std::strcmp(text, kNoPort) == 0 || IsDecimalUpTo(text, 65535);
}

void CheckTerminated(const PacketSummary& r) {
  FUZZ_CHECK(Terminated(r.id));
  FUZZ_CHECK(Terminated(r.totalPacket));
  FUZZ_CHECK(Terminated(r.protocol));
  FUZZ_CHECK(Terminated(r.srcIp));
  FUZZ_CHECK(Terminated(r.srcMac));
  FUZZ_CHECK(Terminated(r.srcPort));
  FUZZ_CHECK(Terminated(r.dstIp));
  FUZZ_CHECK(Terminated(r.dstMac));
  FUZZ_CHECK(Terminated(r.dstPort));
  FUZZ_CHECK(Terminated(r.capLen));
  FUZZ_CHECK(r.dataPreview[45] == '\0');
}

// What both decodings share: MACs, length, preview, and the address and port
// texts of a row that wrote them.
void CheckFrameTexts(const PacketSummary& r, const std::uint8_t* f, std::uint32_t n) {
  CheckTerminated(r);
  if (n >= 12) {
    FUZZ_CHECK(MacText(f + 6) == r.srcMac);
    FUZZ_CHECK(MacText(f) == r.dstMac);
  } else {
    // Uncaptured MAC bytes must never pass for one of the maker's devices.
    FUZZ_CHECK(std::strncmp(r.srcMac, kMakerOui, 8) != 0);
  }
  FUZZ_CHECK(std::to_string(n) == r.capLen);
  const std::uint32_t shown = n < 45 ? n : 45;
  for (std::uint32_t i = 0; i < shown; ++i)
    FUZZ_CHECK(r.dataPreview[i] == (f[i] != 0 ? static_cast<char>(f[i]) : '.'));
  FUZZ_CHECK(IsIpv4TextOrPlaceholder(r.srcIp));
  FUZZ_CHECK(IsIpv4TextOrPlaceholder(r.dstIp));
  FUZZ_CHECK(IsPortTextOrPlaceholder(r.srcPort));
  FUZZ_CHECK(IsPortTextOrPlaceholder(r.dstPort));
  if (r.filtered) return;
  const bool ip = IsOneOf(r.protocol, {"ICMP", "TCP", "UDP"});
  const bool ports = IsOneOf(r.protocol, {"TCP", "UDP"});
  if (ip && n >= 34) {
    FUZZ_CHECK(Ipv4Text(f + 26) == r.srcIp);
    FUZZ_CHECK(Ipv4Text(f + 30) == r.dstIp);
  }
  if (ports && n >= 38) {
    FUZZ_CHECK(std::to_string(f[34] << 8 | f[35]) == r.srcPort);
    FUZZ_CHECK(std::to_string(f[36] << 8 | f[37]) == r.dstPort);
  }
  if (!ports) {
    FUZZ_CHECK(std::strcmp(r.srcPort, kNoPort) == 0);
    FUZZ_CHECK(std::strcmp(r.dstPort, kNoPort) == 0);
  }
  if (std::strcmp(r.protocol, "ARP") == 0 && n >= 42) {
    FUZZ_CHECK(Ipv4Text(f + 28) == r.srcIp);
    FUZZ_CHECK(Ipv4Text(f + 38) == r.dstIp);
  }
  if (!ip && std::strcmp(r.protocol, "ARP") != 0) {
    FUZZ_CHECK(std::strcmp(r.srcIp, kNoAddress) == 0);
    FUZZ_CHECK(std::strcmp(r.dstIp, kNoAddress) == 0);
  }
}

// The scan's decoding: gate, counters and the texts a stopped frame keeps.
void CheckScanRecord(const PacketSummary& r, const std::uint8_t* f, std::uint32_t n,
                     const FilterSettings& filter, const PacketCounters& before,
                     const PacketCounters& after) {
  // A stopped frame's protocol is empty, so no later step takes it for ARP.
  static constexpr char kStoppedProtocol[] = "";
  CheckFrameTexts(r, f, n);
  FUZZ_CHECK(r.filtered == 0 || r.filtered == 1);
  const char* expected = ExpectedProtocol(f, n, false);
  if (r.filtered) {
    FUZZ_CHECK(std::strcmp(r.protocol, kStoppedProtocol) == 0);
    FUZZ_CHECK(!filter.allProtocols);
    if (expected != nullptr) {
      auto gate = GateOf(expected);
      FUZZ_CHECK(gate != nullptr && !(filter.*gate));
    }
  } else {
    FUZZ_CHECK(IsOneOf(r.protocol, {"ICMP", "TCP", "UDP", "Unknown IP package", "ARP",
                                    "RARP", "PUP", "Unknown Ethernet"}));
    if (expected != nullptr) FUZZ_CHECK(std::strcmp(r.protocol, expected) == 0);
    auto gate = GateOf(r.protocol);
    FUZZ_CHECK(gate == nullptr || filter.allProtocols || filter.*gate);
  }
  auto step = [](std::int32_t v, bool counted) {
    return counted && v < kCounterLimit ? v + 1 : v;
  };
  FUZZ_CHECK(after.totalPacket == step(before.totalPacket, true));
  FUZZ_CHECK(after.id == step(before.id, !r.filtered));
  FUZZ_CHECK(std::to_string(after.id) == r.id);
  FUZZ_CHECK(std::to_string(after.totalPacket) == r.totalPacket);
}

void CheckViewerRecord(const PacketSummary& r, const std::uint8_t* f, std::uint32_t n,
                       std::uint32_t row) {
  CheckFrameTexts(r, f, n);
  FUZZ_CHECK(r.filtered == 0);
  FUZZ_CHECK(r.totalPacket[0] == '\0');
  FUZZ_CHECK(IsOneOf(r.protocol, {"ICMP", "TCP", "UDP", "unknown IP package", "ARP",
                                  "RARP", "PUP", "Unknown Ethernet"}));
  if (const char* expected = ExpectedProtocol(f, n, true))
    FUZZ_CHECK(std::strcmp(r.protocol, expected) == 0);
  const std::uint32_t shown = row < 999'999'999u ? row : 999'999'999u;
  FUZZ_CHECK(std::to_string(shown) == r.id);
}

// Where the two cooked headers keep their fields, as libpcap documents them.
struct CookedFields {
  CookedFormat format;
  std::uint32_t protocol, addressLength, addressLengthBytes, address, packetType,
      packetTypeBytes, header;
};
constexpr CookedFields kCookedFormats[] = {
    {CookedFormat::kSll, 14, 4, 2, 6, 0, 2, 16},
    {CookedFormat::kSll2, 0, 11, 1, 12, 10, 1, 20},
};

unsigned Field(const std::uint8_t* f, std::uint32_t at, std::uint32_t bytes) {
  return bytes == 1 ? f[at] : (f[at] << 8 | f[at + 1]);
}

// A cooked frame: the source MAC from the header's address when it is six
// bytes long, never a destination MAC, the row from the header's protocol
// type and the packet behind the header.
void CheckCookedRecord(const PacketSummary& r, const std::uint8_t* f, std::uint32_t n,
                       const CookedFields& c, std::uint32_t row) {
  CheckTerminated(r);
  FUZZ_CHECK(r.filtered == 0 && r.totalPacket[0] == '\0');
  FUZZ_CHECK(std::to_string(row < 999'999'999u ? row : 999'999'999u) == r.id);
  FUZZ_CHECK(std::to_string(n) == r.capLen);
  FUZZ_CHECK(std::strcmp(r.dstMac, kNoMac) == 0);
  const bool mac = n >= c.addressLength + c.addressLengthBytes &&
                   Field(f, c.addressLength, c.addressLengthBytes) == 6 && n >= c.address + 6;
  FUZZ_CHECK(mac ? MacText(f + c.address) == r.srcMac : std::strcmp(r.srcMac, kNoMac) == 0);
  const std::uint32_t shown = n < 45 ? n : 45;
  for (std::uint32_t i = 0; i < shown; ++i)
    FUZZ_CHECK(r.dataPreview[i] == (f[i] != 0 ? static_cast<char>(f[i]) : '.'));
  FUZZ_CHECK(IsIpv4TextOrPlaceholder(r.srcIp) && IsIpv4TextOrPlaceholder(r.dstIp));
  FUZZ_CHECK(IsPortTextOrPlaceholder(r.srcPort) && IsPortTextOrPlaceholder(r.dstPort));

  // The packet seen as an Ethernet frame would carry it, for the table.
  const std::uint32_t h = c.header;
  if (n < c.protocol + 2) {
    FUZZ_CHECK(std::strcmp(r.protocol, "Unknown Ethernet") == 0);
    return;
  }
  std::uint8_t asEthernet[64] = {};
  asEthernet[12] = f[c.protocol];
  asEthernet[13] = f[c.protocol + 1];
  const std::uint32_t packet = n > h ? std::min<std::uint32_t>(n - h, 50) : 0;
  if (packet != 0) std::memcpy(asEthernet + 14, f + h, packet);
  if (const char* expected = ExpectedProtocol(asEthernet, 14 + packet, true))
    FUZZ_CHECK(std::strcmp(r.protocol, expected) == 0);
  const bool ip = IsOneOf(r.protocol, {"ICMP", "TCP", "UDP"});
  if (ip && n >= h + 20) {
    FUZZ_CHECK(Ipv4Text(f + h + 12) == r.srcIp);
    FUZZ_CHECK(Ipv4Text(f + h + 16) == r.dstIp);
  }
  if (std::strcmp(r.protocol, "ARP") == 0 && n >= h + 28) {
    FUZZ_CHECK(Ipv4Text(f + h + 14) == r.srcIp);
    FUZZ_CHECK(Ipv4Text(f + h + 24) == r.dstIp);
  }
  if (!ip && std::strcmp(r.protocol, "ARP") != 0)
    FUZZ_CHECK(std::strcmp(r.srcIp, kNoAddress) == 0 && std::strcmp(r.dstIp, kNoAddress) == 0);
  const bool outgoing =
      n >= c.packetType + c.packetTypeBytes && Field(f, c.packetType, c.packetTypeBytes) == 4;
  FUZZ_CHECK(IsOutgoingCookedFrame(c.format, f, n) == outgoing);
}

// The entry is the printf form of the record's texts, cut to fit a buffer
// the way snprintf cuts.
void CheckArpEntry(const PacketSummary& r, std::uint32_t smallSize) {
  char expected[512];
  const int full = std::snprintf(
      expected, sizeof expected, "ID:%s,TotalPacket:%s,Protocol:%s\nSrc:%s,%s:%s->Dest:%s,%s:%s\n",
      r.id, r.totalPacket, r.protocol, r.srcMac, r.srcIp, r.srcPort, r.dstMac, r.dstIp,
      r.dstPort);
  char entry[256];
  const std::size_t n = FormatArpEntry(entry, sizeof entry, r);
  // The worker's buffer holds every entry that a record can produce.
  FUZZ_CHECK(full > 0 && static_cast<std::size_t>(full) < sizeof entry);
  FUZZ_CHECK(n == static_cast<std::size_t>(full) && std::strcmp(entry, expected) == 0);
  // A smaller buffer cuts the entry, always terminated within it.
  auto small = std::make_unique<char[]>(smallSize);
  const std::size_t cut = FormatArpEntry(small.get(), smallSize, r);
  FUZZ_CHECK(cut == std::min<std::size_t>(n, smallSize - 1) && small[cut] == '\0');
  FUZZ_CHECK(std::strncmp(small.get(), entry, cut) == 0);
}

void CheckModel(const char* mac) {
  const char* model = IdentifyModel(mac);
  FUZZ_CHECK(model != nullptr);
  const std::size_t length = std::strlen(model);
  FUZZ_CHECK(length >= 1 && length <= 12);
  if (std::strncmp(mac, "02:5C:B1:", 9) != 0) FUZZ_CHECK(std::strcmp(model, "UNKNOWN") == 0);
  FUZZ_CHECK(std::strcmp(IdentifyModel(mac), model) == 0);
}

// The text that a scan leaves in the list when it is full: distinct maker MACs
// of a fourth octet that the seed frames do not use.
void FillSeenList(SeenMacList& seen, std::set<std::string>& reported) {
  for (std::size_t i = 0; i < SeenMacList::kTextCapacity; ++i) {
    const std::uint8_t mac[6] = {0x02, 0x5C, 0xB1, 0xEE, static_cast<std::uint8_t>(i >> 8),
                                 static_cast<std::uint8_t>(i)};
    const std::string text = MacText(mac);
    seen.Add(text.c_str());
    reported.insert(text);
  }
}

// Where a frame's own bytes put its VLAN tags: up to two whole tags of the
// three tag types, from offset 12; `vlan` the innermost id that is not 0.
struct TagsInBytes {
  std::uint32_t bytes = 0;
  std::uint16_t vlan = 0;
};
TagsInBytes TagsOf(const std::uint8_t* f, std::uint32_t n) {
  TagsInBytes tags;
  while (tags.bytes < 8 && n >= 12 + tags.bytes + 4) {
    const std::uint8_t* tag = f + 12 + tags.bytes;
    const unsigned type = tag[0] << 8 | tag[1];
    if (type != 0x8100 && type != 0x88A8 && type != 0x9100) break;
    const auto id = static_cast<std::uint16_t>((tag[2] << 8 | tag[3]) & 0x0fff);
    if (id != 0) tags.vlan = id;
    tags.bytes += 4;
  }
  return tags;
}

// The IPv6 address a neighbour discovery frame (tags cut out) claims, read
// from its bytes as RFC 4861 lays them out: none unless the whole header up
// to what is read was captured.
NeighbourClaim ExpectedClaim(const std::uint8_t* f, std::uint32_t n, Ipv6Bytes& address) {
  if (n < 56 || (f[12] << 8 | f[13]) != 0x86DD || f[14] >> 4 != 6 || f[20] != 58 ||
      f[21] != 255 || f[55] != 0)
    return NeighbourClaim::kNone;
  const auto unicastAt = [&](std::uint32_t at) {
    if (n < at + 16) return false;
    std::memcpy(address.data(), f + at, 16);
    return f[at] != 0xff && std::any_of(address.begin(), address.end(), [](std::uint8_t b) { return b != 0; });
  };
  const bool fromNowhere = std::all_of(f + 22, f + 38, [](std::uint8_t b) { return b == 0; });
  if (f[54] == 135 && !fromNowhere)
    return unicastAt(22) ? NeighbourClaim::kSolicitation : NeighbourClaim::kNone;
  if (f[54] == 135) return unicastAt(62) ? NeighbourClaim::kProbe : NeighbourClaim::kNone;
  if (f[54] == 136) return unicastAt(62) ? NeighbourClaim::kAdvertisement : NeighbourClaim::kNone;
  return NeighbourClaim::kNone;
}

// Decoding past the tags is decoding, at fixed offsets, the same frame with
// its tags cut out: the same texts but length and preview, the same sender
// and verdict, and the VLAN the bytes name.
void CheckTaggedDecoding(const std::uint8_t* f, std::uint32_t n, const FilterSettings& filter) {
  const TagsInBytes tags = TagsOf(f, n);
  const std::uint32_t untaggedLength = n - tags.bytes;
  auto untagged = std::make_unique<std::uint8_t[]>(untaggedLength);
  if (untaggedLength != 0) {
    std::memcpy(untagged.get(), f, std::min<std::uint32_t>(n, 12));
    if (n > 12 + tags.bytes) std::memcpy(untagged.get() + 12, f + 12 + tags.bytes, n - 12 - tags.bytes);
  }
  PacketCounters a, b;
  PacketSummary tagged, plain;
  FrameSender taggedSender, plainSender;
  DecodeFrame(f, n, filter, a, tagged, taggedSender, TagReading::kVlanTags);
  DecodeFrame(untagged.get(), untaggedLength, filter, b, plain, plainSender);
  FUZZ_CHECK(std::strcmp(tagged.protocol, plain.protocol) == 0);
  FUZZ_CHECK(std::strcmp(tagged.srcIp, plain.srcIp) == 0);
  FUZZ_CHECK(std::strcmp(tagged.dstIp, plain.dstIp) == 0);
  FUZZ_CHECK(std::strcmp(tagged.srcPort, plain.srcPort) == 0);
  FUZZ_CHECK(std::strcmp(tagged.dstPort, plain.dstPort) == 0);
  FUZZ_CHECK(std::strcmp(tagged.srcMac, plain.srcMac) == 0);
  FUZZ_CHECK(tagged.filtered == plain.filtered);
  FUZZ_CHECK(taggedSender.mac == plainSender.mac && taggedSender.ip == plainSender.ip);
  FUZZ_CHECK(taggedSender.vlan == tags.vlan && plainSender.vlan == 0);
  FUZZ_CHECK(EthernetSenderIsSound(f, n, TagReading::kVlanTags) ==
             EthernetSenderIsSound(untagged.get(), untaggedLength));
  // Neighbour discovery: the claim the bytes behind the tags make, and only
  // when tags are read (the window's fixed offsets keep IPv4 senders alone).
  FUZZ_CHECK(plainSender.neighbour == NeighbourClaim::kNone);
  Ipv6Bytes expected{};
  const NeighbourClaim claim = ExpectedClaim(untagged.get(), untaggedLength, expected);
  FUZZ_CHECK(taggedSender.neighbour == claim);
  if (claim != NeighbourClaim::kNone) {
    FUZZ_CHECK(taggedSender.ipv6 == expected);
    FUZZ_CHECK(IsMakerNeighbourFrame(taggedSender) == (std::memcmp(f + 6, kMakerOuiBytes.data(), 3) == 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t options = data[0];
  FilterSettings filter = DefaultFilterSettings();
  filter.allProtocols = (options & fuzz::kAllProtocols) != 0;
  filter.icmp = (options & fuzz::kIcmp) != 0;
  filter.tcp = (options & fuzz::kTcp) != 0;
  filter.udp = (options & fuzz::kUdp) != 0;
  filter.arp = (options & fuzz::kArp) != 0;

  PacketCounters counters;
  if (options & fuzz::kCountersNearLimit) counters = {kCounterLimit - 2, kCounterLimit - 1};
  static SeenMacList seen;  // 10 KB: made once, cleared per input as a scan does
  seen.Clear();
  std::set<std::string> reported;
  if (options & fuzz::kSeenListFull) FillSeenList(seen, reported);
  std::uint32_t row = options & fuzz::kLargeRowNumbers ? 999'999'990u : 0u;

  for (const fuzz::FrameChunk& chunk : fuzz::SplitFrames(data, size)) {
    const std::uint32_t n = chunk.capturedLength;
    // Exactly the captured bytes, so a read past them is caught.
    auto frame = std::make_unique<std::uint8_t[]>(n);
    if (n != 0) std::memcpy(frame.get(), chunk.data, n);

    PacketSummary record;
    std::memset(&record, 0xA5, sizeof record);  // no stale terminators to lean on
    const PacketCounters before = counters;
    DecodeFrame(frame.get(), n, filter, counters, record);
    CheckScanRecord(record, frame.get(), n, filter, before, counters);

    if (std::strcmp(record.protocol, "ARP") == 0) CheckArpEntry(record, n % 80 + 1);
    CheckTaggedDecoding(frame.get(), n, filter);

    // The maker's OUI and a usable sender address.
    const bool usable = std::strncmp(record.srcMac, "02:5C:B1", 8) == 0 &&
                        std::strncmp(record.srcIp, "0.0.0.0", 7) != 0 &&
                        std::strncmp(record.srcIp, "----------", 10) != 0;
    FUZZ_CHECK(IsMakerDeviceFrame(record) == usable);
    const bool fresh = usable && reported.count(record.srcMac) == 0;
    const std::size_t countBefore = seen.Count();
    FUZZ_CHECK(TakeNewDevice(record, seen) == fresh);
    FUZZ_CHECK(seen.Count() == countBefore + (fresh ? 1 : 0));
    if (fresh) {
      reported.insert(record.srcMac);
      FUZZ_CHECK(seen.Contains(record.srcMac));
      FUZZ_CHECK(!TakeNewDevice(record, seen));
    }
    FUZZ_CHECK(std::strlen(seen.Text()) ==
               kMacTextLength * std::min(seen.Count(), SeenMacList::kTextCapacity));
    CheckModel(record.srcMac);

    PacketSummary viewer;
    std::memset(&viewer, 0x5A, sizeof viewer);
    DecodeRecordFrame(frame.get(), n, row, viewer);
    CheckViewerRecord(viewer, frame.get(), n, row);
    for (const CookedFields& c : kCookedFormats) {
      PacketSummary cooked;
      std::memset(&cooked, 0x5A, sizeof cooked);
      DecodeCookedRecordFrame(c.format, frame.get(), n, row, cooked);
      CheckCookedRecord(cooked, frame.get(), n, c, row);
    }
    ++row;

    // Any text at all, ending where its bytes end.
    auto text = std::make_unique<char[]>(n + 1);
    if (n != 0) std::memcpy(text.get(), chunk.data, n);
    text[n] = '\0';
    CheckModel(text.get());
  }
  return 0;
}
