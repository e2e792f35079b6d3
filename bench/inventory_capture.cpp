// The inventory benchmark's traffic: DEVICES maker devices, each one frame
// per round (half ARP announcements, half UDP), ROUNDS rounds; in every round
// after the first, one device in CHANGE_EVERY takes a new IP address.
//   inventory_capture write FILE DEVICES ROUNDS CHANGE_EVERY
//   inventory_capture play INTERFACE FILE RATE      (RATE frames/s, 0 = at once)
// `write` also prints the events a watcher must record: "new N, ip-changed M".
// The script plays the file only on a veth end inside a namespace it made.
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "frame_builder.h"

namespace {

using quillan::test::Bytes;

Bytes DeviceFrame(long device, int round, bool changed) {
  const quillan::test::Mac mac = {0x02, 0x5C, 0xB1, static_cast<std::uint8_t>(device >> 16),
                                  static_cast<std::uint8_t>(device >> 8),
                                  static_cast<std::uint8_t>(device)};
  // (10+R).x.y.z, R the number of changes so far, x.y.z the device's
  // number: no two devices ever claim one IP, however many there are.
  const quillan::test::Ipv4 ip = {static_cast<std::uint8_t>(10 + (changed ? round : 0)),
                                  static_cast<std::uint8_t>(device >> 16 & 0xFF),
                                  static_cast<std::uint8_t>(device >> 8 & 0xFF),
                                  static_cast<std::uint8_t>(device & 0xFF)};
  const quillan::test::Ipv4 target = {10, 0, 0, 1};
  if (device % 2 == 0) return quillan::test::ArpFrame(mac, ip, target);
  return quillan::test::Ipv4Frame(quillan::test::kBroadcast, mac, 17, ip, target,
                                  quillan::test::Ports(9, 9));
}

int Write(const char* path, long devices, int rounds, long changeEvery) {
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
  pcap_dumper_t* dumper = pcap_dump_open(dead, path);
  if (dumper == nullptr) {
    std::fprintf(stderr, "inventory_capture: %s\n", pcap_geterr(dead));
    return 1;
  }
  long changes = 0;
  for (int round = 0; round < rounds; ++round) {
    for (long d = 0; d < devices; ++d) {
      // A device keeps the address of its last change.
      int lastChange = 0;
      for (int r = 1; r <= round; ++r)
        if ((d + r) % changeEvery == 0) lastChange = r;
      const bool changesNow = round > 0 && (d + round) % changeEvery == 0;
      if (changesNow) ++changes;
      const Bytes frame = DeviceFrame(d, lastChange, lastChange > 0);
      pcap_pkthdr header{};
      header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
      pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    }
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
  std::printf("new %ld, ip-changed %ld\n", devices, changes);
  return 0;
}

int Play(const char* interface, const char* path, double rate) {
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* in = pcap_open_offline(path, errbuf);
  pcap_t* out = in != nullptr ? pcap_open_live(interface, 65536, 0, 10, errbuf) : nullptr;
  if (out == nullptr) {
    std::fprintf(stderr, "inventory_capture: %s\n", errbuf);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  long sent = 0;
  pcap_pkthdr* header;
  const u_char* data;
  while (pcap_next_ex(in, &header, &data) == 1) {
    while (pcap_inject(out, data, header->caplen) < 0)
      std::this_thread::sleep_for(std::chrono::microseconds(50));  // a full queue
    ++sent;
    if (rate > 0)
      std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(sent) / rate));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("sent %ld frames in %.2f s\n", sent, seconds);
  pcap_close(out);
  pcap_close(in);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 6)
    return Write(argv[2], std::atol(argv[3]), std::atoi(argv[4]), std::atol(argv[5]));
  if (mode == "play" && argc == 5) return Play(argv[2], argv[3], std::atof(argv[4]));
  std::fprintf(stderr,
               "usage: inventory_capture write FILE DEVICES ROUNDS CHANGE_EVERY\n"
               "       inventory_capture play INTERFACE FILE RATE\n");
  return 2;
}
