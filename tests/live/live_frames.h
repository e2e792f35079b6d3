// The addresses and frames that the live tests send, and how they time.
#pragma once

#include <chrono>

#include "frame_builder.h"

namespace quillan::test {

inline const Mac kGateway = ParseMac("00:11:22:33:44:55");
inline const Mac kNotMaker = ParseMac("0A:1B:2C:3D:4E:5F");
inline const Mac kRg73 = ParseMac("02:5C:B1:20:05:00");
inline const Mac kVb85lt = ParseMac("02:5C:B1:44:02:00");
inline const Mac kVb18k = ParseMac("02:5C:B1:3A:0F:FF");
// Sent only in frames that name no device: tagged, or without an address.
inline const Mac kMakerTagged = ParseMac("02:5C:B1:21:00:07");
// Sent last: once it is reported, everything sent before it has been read.
inline const Mac kSentinel = ParseMac("02:5C:B1:65:00:01");

inline Bytes Udp(const Mac& src, const char* ip) {
  return Ipv4Frame(kGateway, src, 17, ParseIpv4(ip), ParseIpv4("10.0.0.255"), Ports(9, 9));
}

using Clock = std::chrono::steady_clock;
inline double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace quillan::test
