// Reads a libpcap capture file (the savefile format of pcap-savefile(5),
// either byte order, micro- or nanosecond stamps) whole into memory, for the
// test capture library to hand its frames out one by one.
#pragma once

#include <string>
#include <vector>

#include "pcap_api.h"

namespace quillan::test {

struct StoredFrame {
  pcap_pkthdr header;
  std::vector<u_char> bytes;
};

struct StoredCapture {
  int linkType = DLT_EN10MB;
  std::vector<StoredFrame> frames;
};

// False with a reason in `error` when the file cannot be read or is not a
// capture file; a frame cut short by the file's end ends the list.
bool ReadCaptureFile(const std::wstring& path, StoredCapture& out, std::string& error);

}  // namespace quillan::test
