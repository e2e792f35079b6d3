// Sends the benchmark's frame mix out of one interface at a given rate, for
// the live benchmark. Bounded both in frames and in time; the scripts run it
// only on a veth end inside a network namespace they made.
//   flood INTERFACE FRAMES RATE SECONDS [DEVICES [ROUNDS]]
// RATE in frames/s, 0 = as fast as possible. With DEVICES, the mix comes from
// ordinary hosts only, and each of DEVICES maker devices sends exactly one
// frame that names it, spread over the first 80 % of the run: half of them an
// ARP announcement, half an IPv4 (UDP) frame, so that a finder that looks at
// ARP alone can find only half. With ROUNDS, the run is ROUNDS rounds of
// FRAMES ordinary frames, and every device sends one frame in each round, at
// evenly spaced places among the round's frames. The ARP frames sent are
// counted, for a check against a log of every ARP frame.
// FLOOD_VLAN_TAGS=1 or 2 in the environment sends every frame behind one
// 802.1Q tag (VLANs 10 to 59), or behind two (those inside 802.1ad VLAN
// 100), as on a trunk port.
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sample_frames.h"

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    std::fprintf(stderr, "usage: flood INTERFACE FRAMES RATE SECONDS [DEVICES [ROUNDS]]\n");
    return 2;
  }
  const bool once = argc >= 6;
  const long rounds = argc == 7 ? std::strtol(argv[6], nullptr, 10) : 0;
  const long deviceCount = once ? std::strtol(argv[5], nullptr, 10) : 64;
  long total = std::strtol(argv[2], nullptr, 10);
  const double rate = std::strtod(argv[3], nullptr);
  const double seconds = std::strtod(argv[4], nullptr);
  if (total <= 0 || rate < 0 || seconds <= 0 || deviceCount < 1 || deviceCount > 5000 ||
      (argc == 7 && rounds < 1)) {
    std::fprintf(stderr, "flood: FRAMES, SECONDS and ROUNDS must be positive, RATE not negative,"
                         " DEVICES from 1 to 5000\n");
    return 2;
  }
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* p = pcap_open_live(argv[1], 65536, 0, 10, errbuf);
  if (p == nullptr) {
    std::fprintf(stderr, "flood: %s\n", errbuf);
    return 1;
  }
  quillan::sample::FrameMix mix(99, static_cast<int>(deviceCount));
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < 4096; ++i) frames.push_back(once ? mix.NextOrdinary() : mix.Next());
  std::vector<std::vector<std::uint8_t>> announcements;
  if (once)
    for (long d = 0; d < deviceCount; ++d)
      announcements.push_back(mix.Announce(static_cast<std::size_t>(d), d % 2 == 0));
  const char* tagsText = std::getenv("FLOOD_VLAN_TAGS");
  const long tags = tagsText != nullptr ? std::strtol(tagsText, nullptr, 10) : 0;
  if (tags < 0 || tags > 2) {
    std::fprintf(stderr, "flood: FLOOD_VLAN_TAGS must be 0, 1 or 2\n");
    return 2;
  }
  long tagged = 0;
  const auto tag = [&](std::vector<std::uint8_t>& f) {
    if (tags == 0) return;
    f = quillan::test::Tagged(f, 0x8100, static_cast<std::uint16_t>(10 + tagged++ % 50));
    if (tags == 2) f = quillan::test::Tagged(f, 0x88A8, 100);
  };
  for (auto& f : frames) tag(f);
  for (auto& f : announcements) tag(f);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  long sent = 0, failed = 0, arpSent = 0;
  std::size_t announced = 0;
  const auto send = [&](const std::vector<std::uint8_t>& f) {
    if (pcap_inject(p, f.data(), f.size()) < 0) {
      ++failed;
    } else {
      ++sent;
      if (f.size() > 13 && f[12] == 0x08 && f[13] == 0x06) ++arpSent;
    }
  };
  if (rounds > 0) {
    // Frame i of a round is preceded by the announcements placed before it.
    const long perRound = total;
    long i = 0;
    for (long round = 0; round < rounds; ++round) {
      std::size_t next = 0;
      for (long k = 0; k < perRound; ++k, ++i) {
        while (next < announcements.size() &&
               k >= static_cast<long>((static_cast<double>(next) + 0.5) *
                                      static_cast<double>(perRound) /
                                      static_cast<double>(announcements.size())))
          send(announcements[next++]);
        if (rate > 0) {
          const auto due = start + std::chrono::duration<double>(static_cast<double>(sent) / rate);
          while (Clock::now() < due) {
          }
        }
        send(frames[static_cast<std::size_t>(i) % frames.size()]);
      }
      while (next < announcements.size()) send(announcements[next++]);
    }
    announced = announcements.size();
    total = 0;  // the timed loop below has nothing left to send
  }
  for (long i = 0; i < total; ++i) {
    auto now = Clock::now();
    if (announced < announcements.size() &&
        now >= start + std::chrono::duration<double>(
                           seconds * 0.8 * (static_cast<double>(announced) + 0.5) /
                           static_cast<double>(announcements.size())))
      send(announcements[announced++]);
    if (rate > 0) {
      const auto due = start + std::chrono::duration<double>(static_cast<double>(i) / rate);
      while (now < due) now = Clock::now();
    }
    if (now >= deadline) break;
    send(frames[static_cast<std::size_t>(i) % frames.size()]);
  }
  // A run cut short still sends every announcement.
  while (announced < announcements.size()) send(announcements[announced++]);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  pcap_close(p);
  std::printf("sent %ld frames in %.3f s (%.0f frames/s), %ld failed\n", sent, elapsed,
              static_cast<double>(sent) / elapsed, failed);
  std::printf("%zu devices in the frames\n", mix.ReportedDevices().size());
  std::printf("%ld ARP frames\n", arpSent);
  return 0;
}
