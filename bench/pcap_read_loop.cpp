// The baseline for reading a capture file: libpcap's reader and nothing else.
//   pcap_read_loop FILE
#include <pcap/pcap.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pcap_read_loop FILE\n");
    return 2;
  }
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* p = pcap_open_offline(argv[1], errbuf);
  if (p == nullptr) {
    std::fprintf(stderr, "pcap_read_loop: %s\n", errbuf);
    return 1;
  }
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  unsigned long frames = 0;
  unsigned long long captured = 0;
  int result;
  // The loop ends on any result but 1: PCAP_ERROR_BREAK at the end of the file, PCAP_ERROR on a
  // read failure.
  while ((result = pcap_next_ex(p, &header, &data)) == 1) {
    ++frames;
    // Counts the bytes kept in the file: a 1500-byte frame cut to 96 adds 96.
    captured += header->caplen;
  }
  // Must precede pcap_close, since the error text lives in the handle.
  if (result == PCAP_ERROR) std::fprintf(stderr, "pcap_read_loop: %s\n", pcap_geterr(p));
  pcap_close(p);
  std::printf("%lu frames, %llu bytes\n", frames, captured);
  return result == PCAP_ERROR ? 1 : 0;
}
