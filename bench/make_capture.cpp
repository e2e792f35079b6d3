// Writes a capture file of the benchmark's frame mix, and beside it the
// devices that a scan over it must report, in order, as "MAC<TAB>IP" lines.
//   make_capture FILE FRAMES [DEVICES]
#include <pcap/pcap.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sample_frames.h"

// Writes frames drawn from a seeded mix to a pcap file through a handle that is tied to no
// interface. Once the last frame is out, the same mix object supplies the expected device list, so
// the list belongs to exactly the frames written. The capture is flushed and checked before the
// list is opened, and a failure on the way ends the run with status 1.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_capture FILE FRAMES [DEVICES]\n");
    return 2;
  }
  const std::string path = argv[1];
  const long frames = std::strtol(argv[2], nullptr, 10);
  const int devices = argc == 4 ? std::atoi(argv[3]) : 200;
  if (frames <= 0 || devices <= 0) {
    std::fprintf(stderr, "make_capture: FRAMES and DEVICES must be positive\n");
    return 2;
  }

  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
  pcap_dumper_t* dumper = dead ? pcap_dump_open(dead, path.c_str()) : nullptr;
  if (dumper == nullptr) {
    std::fprintf(stderr, "make_capture: cannot write %s: %s\n", path.c_str(),
                 dead ? pcap_geterr(dead) : "no capture handle");
    return 1;
  }
  quillan::sample::FrameMix mix(2024, devices);
  long long bytes = 0;
  for (long i = 0; i < frames; ++i) {
    const auto frame = mix.Next();
    pcap_pkthdr header{};
    // Frames are stamped one microsecond apart: frame 1,500,000 gets the base second plus 1 and
    // 500,000 microseconds, so tv_usec stays below a million.
    header.ts.tv_sec = 1'700'000'000 + i / 1'000'000;
    header.ts.tv_usec = i % 1'000'000;
    header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    bytes += static_cast<long long>(frame.size());
  }
  // pcap_dump and pcap_dump_close return no result, so the flush is where a full disk shows up.
  const bool written = pcap_dump_flush(dumper) == 0;
  pcap_dump_close(dumper);
  pcap_close(dead);
  if (!written) {
    std::fprintf(stderr, "make_capture: cannot write %s\n", path.c_str());
    return 1;
  }

  const std::string listPath = path + ".devices";
  FILE* list = std::fopen(listPath.c_str(), "w");
  if (list == nullptr) {
    std::perror(listPath.c_str());
    return 1;
  }
  for (const auto& d : mix.ReportedDevices())
    std::fprintf(list, "%s\t%d.%d.%d.%d\n", quillan::sample::MacText(d.mac).data(), d.ip[0],
                 d.ip[1], d.ip[2], d.ip[3]);
  std::fclose(list);
  std::printf("%ld frames, %lld bytes, %zu devices to report\n", frames, bytes,
              mix.ReportedDevices().size());
  return 0;
}
