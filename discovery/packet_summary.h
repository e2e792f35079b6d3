// The fixed-layout record that decoding builds for one frame. The main window
// reads it by offset, so every field sits at a fixed place and the record is
// byte-aligned: 187 bytes, no padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillan {

#pragma pack(push, 1)
struct PacketSummary {
  char id[10];           // decimal ID counter after this frame (viewer: row number)
  char totalPacket[10];  // decimal TotalPacket counter after this frame
  std::uint8_t filtered; // 1 when the protocol gate stopped the frame (a byte, not text)
  char protocol[20];
  char srcIp[16];
  char srcMac[19];
  char srcPort[10];
  char dstIp[16];
  char dstMac[19];
  char dstPort[10];
  char capLen[10];
  char dataPreview[46];  // frame bytes 0..44, zeros shown as '.', then a NUL
};
#pragma pack(pop)

static_assert(sizeof(PacketSummary) == 187, "record is read by offset: 187 bytes");
static_assert(offsetof(PacketSummary, id) == 0);
static_assert(offsetof(PacketSummary, totalPacket) == 10);
static_assert(offsetof(PacketSummary, filtered) == 20);
static_assert(offsetof(PacketSummary, protocol) == 21);
static_assert(offsetof(PacketSummary, srcIp) == 41);
static_assert(offsetof(PacketSummary, srcMac) == 57);
static_assert(offsetof(PacketSummary, srcPort) == 76);
static_assert(offsetof(PacketSummary, dstIp) == 86);
static_assert(offsetof(PacketSummary, dstMac) == 102);
static_assert(offsetof(PacketSummary, dstPort) == 121);
static_assert(offsetof(PacketSummary, capLen) == 131);
static_assert(offsetof(PacketSummary, dataPreview) == 141);

// Placeholder for an address that a frame does not carry (ten hyphens).
inline constexpr char kNoAddress[] = "----------";
// Placeholder for a port that a frame does not carry.
inline constexpr char kNoPort[] = "--";
// Placeholder for a MAC address whose bytes were not captured. Its shape keeps
// the colons where a real MAC text has them, so it never matches an OUI test.
inline constexpr char kNoMac[] = "--:--:--:--:--:--";

// Length of a MAC text "%02X:%02X:%02X:%02X:%02X:%02X".
inline constexpr std::size_t kMacTextLength = 17;

}  // namespace quillan
