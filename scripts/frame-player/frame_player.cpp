// Plays Ethernet frames out of one interface with pcap_inject, for the demo
// and the end-to-end tests. Only ever run on a veth end inside a network
// namespace that the calling script made.
//
//   frame-player [--gap MS] [--rounds N] [--pause MS] IFACE (FRAME... | -f FILE)
//   frame-player --write CAPTURE (FRAME... | -f FILE)
//
// --write puts the frames into a new capture file instead, 20 ms apart, for
// programs that read them from a file.
//
// Each FRAME is one frame, fields separated by commas:
//   arp,SRCMAC,SENDERIP,TARGETIP        ARP request (broadcast)
//   udp,SRCMAC,SRCIP,DSTIP,SPORT,DPORT  IPv4/UDP   (tcp likewise)
//   icmp,SRCMAC,SRCIP,DSTIP             IPv4/ICMP
//   rarp,SRCMAC                         RARP request
//   ipv6,SRCMAC                         an IPv6 frame (no IPv4 sender)
// A FILE holds one FRAME a line; blank lines and lines from '#' are skipped.
// --rounds 0 plays the list again and again until the player is stopped.
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_builder.h"

namespace {

using quillan::test::Bytes;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

bool IsMac(const std::string& s) {
  static const std::regex mac("([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}");
  return std::regex_match(s, mac);
}

bool IsIpv4(const std::string& s) {
  static const std::regex ip(
      "((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
      "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
  return std::regex_match(s, ip);
}

bool IsPort(const std::string& s) {
  static const std::regex port("[0-9]{1,5}");
  return std::regex_match(s, port) && std::stoul(s) <= 65535;
}

// One frame from its text, or an error text.
bool BuildFrame(const std::string& text, Bytes& frame, std::string& error) {
  namespace t = quillan::test;
  const std::vector<std::string> f = Split(text, ',');
  const std::string kind = f.empty() ? "" : f[0];
  auto bad = [&](const char* why) {
    error = "frame \"" + text + "\": " + why;
    return false;
  };
  if (f.size() < 2 || !IsMac(f[1])) return bad("expected KIND,SRCMAC,...");
  const t::Mac src = t::ParseMac(f[1]);
  const t::Mac dst = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
  if (kind == "arp") {
    if (f.size() != 4 || !IsIpv4(f[2]) || !IsIpv4(f[3])) return bad("arp,SRCMAC,SENDERIP,TARGETIP");
    frame = t::ArpFrame(src, t::ParseIpv4(f[2]), t::ParseIpv4(f[3]));
    return true;
  }
  if (kind == "udp" || kind == "tcp") {
    if (f.size() != 6 || !IsIpv4(f[2]) || !IsIpv4(f[3]) || !IsPort(f[4]) || !IsPort(f[5]))
      return bad("udp|tcp,SRCMAC,SRCIP,DSTIP,SPORT,DPORT");
    const auto ports = t::Ports(static_cast<std::uint16_t>(std::stoul(f[4])),
                                static_cast<std::uint16_t>(std::stoul(f[5])),
                                kind == "tcp" ? 20 : 8);
    frame = t::Ipv4Frame(dst, src, kind == "tcp" ? 6 : 17, t::ParseIpv4(f[2]),
                         t::ParseIpv4(f[3]), ports);
    return true;
  }
  if (kind == "icmp") {
    if (f.size() != 4 || !IsIpv4(f[2]) || !IsIpv4(f[3])) return bad("icmp,SRCMAC,SRCIP,DSTIP");
    frame = t::Ipv4Frame(dst, src, 1, t::ParseIpv4(f[2]), t::ParseIpv4(f[3]), Bytes(8, 0));
    return true;
  }
  if (kind == "rarp" && f.size() == 2) {
    frame = t::RarpFrame(src);
    return true;
  }
  if (kind == "ipv6" && f.size() == 2) {
    frame = t::EthernetFrame(dst, src, 0x86DD, Bytes(46, 0));
    return true;
  }
  return bad("unknown kind or wrong number of fields");
}

bool ReadSpecFile(const char* path, std::vector<std::string>& frameTexts) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    const std::size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos) frameTexts.push_back(line.substr(start));
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: frame-player [--gap MS] [--rounds N] [--pause MS] IFACE (FRAME... | -f FILE)\n"
               "       frame-player --write CAPTURE (FRAME... | -f FILE)\n");
  return 2;
}

int WriteCapture(const char* path, const std::vector<Bytes>& frames) {
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
  pcap_dumper_t* dumper = dead != nullptr ? pcap_dump_open(dead, path) : nullptr;
  if (dumper == nullptr) {
    std::fprintf(stderr, "frame-player: cannot write %s: %s\n", path,
                 dead != nullptr ? pcap_geterr(dead) : "no capture handle");
    if (dead != nullptr) pcap_close(dead);
    return 1;
  }
  long usec = 0;
  for (const Bytes& frame : frames) {
    pcap_pkthdr header{};
    header.ts.tv_sec = 1'700'000'000 + usec / 1'000'000;
    header.ts.tv_usec = usec % 1'000'000;
    header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    usec += 20'000;
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int gapMs = 20, rounds = 1, pauseMs = 1000;
  int i = 1;
  const char* capture = nullptr;
  if (i + 1 < argc && std::string(argv[i]) == "--write") {
    capture = argv[i + 1];
    i += 2;
  }
  for (; capture == nullptr && i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    const std::string option = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (value < 0) return Usage();
    if (option == "--gap") gapMs = value;
    else if (option == "--rounds") rounds = value;
    else if (option == "--pause") pauseMs = value;
    else return Usage();
  }
  if (i >= argc) return Usage();
  const char* interface = capture == nullptr ? argv[i++] : nullptr;
  std::vector<std::string> frameTexts;
  if (i + 2 == argc && std::string(argv[i]) == "-f") {
    if (!ReadSpecFile(argv[i + 1], frameTexts)) {
      std::fprintf(stderr, "frame-player: cannot read %s\n", argv[i + 1]);
      return 1;
    }
  } else {
    frameTexts.assign(argv + i, argv + argc);
  }
  if (frameTexts.empty()) return Usage();
  std::vector<Bytes> frames;
  for (const std::string& text : frameTexts) {
    Bytes frame;
    std::string error;
    if (!BuildFrame(text, frame, error)) {
      std::fprintf(stderr, "frame-player: %s\n", error.c_str());
      return 2;
    }
    if (frame.size() < 60) frame.resize(60, 0);
    frames.push_back(frame);
  }
  if (capture != nullptr) return WriteCapture(capture, frames);

  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* p = pcap_open_live(interface, 65536, 0, 10, errbuf);
  if (p == nullptr) {
    std::fprintf(stderr, "frame-player: %s\n", errbuf);
    return 1;
  }
  int status = 0;
  for (int round = 0; rounds == 0 || round < rounds; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    for (const Bytes& frame : frames) {
      if (pcap_inject(p, frame.data(), frame.size()) < 0) {
        std::fprintf(stderr, "frame-player: %s\n", pcap_geterr(p));
        status = 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
  }
  pcap_close(p);
  return status;
}
