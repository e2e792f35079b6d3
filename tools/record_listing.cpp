#include "record_listing.h"

#include <cstdio>

#include "decode_frame.h"

namespace quillan::tools {

std::uint32_t ListRecordFrames(FrameSource& source, RecordRowSink& sink) {
  PacketSummary record{};
  std::uint32_t row = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  while (source.Next(data, length) > 0) {
    DecodeRecordFrame(data, length, row, record);
    sink.AddRow(row, record);
    ++row;
  }
  return row;
}

std::array<const char*, kRecordColumns> RecordColumnTexts(const PacketSummary& r) {
  return {r.id,    r.protocol, r.srcIp,   r.srcMac, r.srcPort,
          r.dstIp, r.dstMac,   r.dstPort, r.capLen, r.dataPreview};
}

RecordFile::~RecordFile() {
  if (handle_ != nullptr) pcap_close(handle_);
}

bool RecordFile::Open(const char* path) {
  // A path that cannot be read is refused before the capture library sees it:
  // some capture drivers' offline readers (Wine's among them) end the process
  // instead of reporting the failure.
  std::FILE* probe = std::fopen(path, "rb");
  if (probe == nullptr) return false;
  std::fclose(probe);
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  handle_ = pcap_open_offline(path, errbuf);
  return handle_ != nullptr;
}

int RecordFile::Next(const std::uint8_t*& data, std::uint32_t& capturedLength) {
  if (handle_ == nullptr) return -1;
  pcap_pkthdr* header = nullptr;
  const u_char* bytes = nullptr;
  const int result = pcap_next_ex(handle_, &header, &bytes);
  if (result > 0) {
    data = bytes;
    capturedLength = header->caplen;
  }
  return result;
}

}  // namespace quillan::tools
