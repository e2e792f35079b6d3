// Sends the benchmark's frame mix out of one interface at a given rate, for
// the live benchmark. Bounded both in frames and in time; the scripts run it
// only on a veth end inside a network namespace they made.
//   flood INTERFACE FRAMES RATE SECONDS    (RATE in frames/s, 0 = as fast as possible)
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sample_frames.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: flood INTERFACE FRAMES RATE SECONDS\n");
    return 2;
  }
  const long total = std::strtol(argv[2], nullptr, 10);
  const double rate = std::strtod(argv[3], nullptr);
  const double seconds = std::strtod(argv[4], nullptr);
  if (total <= 0 || rate < 0 || seconds <= 0) {
    std::fprintf(stderr, "flood: FRAMES and SECONDS must be positive, RATE not negative\n");
    return 2;
  }
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* p = pcap_open_live(argv[1], 65536, 0, 10, errbuf);
  if (p == nullptr) {
    std::fprintf(stderr, "flood: %s\n", errbuf);
    return 1;
  }
  quillan::sample::FrameMix mix(99, 64);
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < 4096; ++i) frames.push_back(mix.Next());

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  long sent = 0, failed = 0;
  for (long i = 0; i < total; ++i) {
    auto now = Clock::now();
    if (rate > 0) {
      const auto due = start + std::chrono::duration<double>(static_cast<double>(i) / rate);
      while (now < due) now = Clock::now();
    }
    if (now >= deadline) break;
    const auto& f = frames[static_cast<std::size_t>(i) % frames.size()];
    if (pcap_inject(p, f.data(), f.size()) < 0)
      ++failed;
    else
      ++sent;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  pcap_close(p);
  std::printf("sent %ld frames in %.3f s (%.0f frames/s), %ld failed\n", sent, elapsed,
              static_cast<double>(sent) / elapsed, failed);
  std::printf("%zu devices in the frames\n", mix.ReportedDevices().size());
  return 0;
}
