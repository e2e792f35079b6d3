// How the front end opens an adapter for a live scan: the program's snap
// length, promiscuous mode and read time-out, plus a capture buffer of the
// size the user chose and, when the scan keeps no log, the kernel filter
// that passes only the frames that can report a device.
#pragma once

#include <string>

#include "pcap_api.h"

namespace quillan::cli {

// Chosen by measurement (bench/RESULTS.md): the smallest buffer with which a
// scan that decodes every frame keeps up with the fastest flood measured.
inline constexpr int kDefaultBufferMiB = 8;
inline constexpr int kMaxBufferMiB = 1024;

struct CaptureSetup {
  int bufferMiB = kDefaultBufferMiB;
  std::string filter;  // empty: every frame
};

// An activated handle, its filter installed before the first read; null with
// "NAME: reason" in `errbuf` (PCAP_ERRBUF_SIZE bytes), as pcap_open_live
// words it, when it cannot be opened.
pcap_t* OpenLiveCapture(const std::string& name, const CaptureSetup& setup, char* errbuf);

}  // namespace quillan::cli
