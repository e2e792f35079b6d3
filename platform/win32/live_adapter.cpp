// Opening an adapter on Windows: in steps where the capture library allows,
// so that the driver's buffer can hold a burst while the worker is busy
// (the library's default of 1 MiB overflowed under a flood); an older
// library gets pcap_open_live and its default buffer.
#include <windows.h>

#include "scan_session.h"
#include "wpcap_library.h"

namespace quillan {
namespace {

// The front end's measurements found this the least that never dropped.
constexpr int kCaptureBufferBytes = 8 * 1024 * 1024;

pcap_t* OpenInSteps(const std::string& name, char* errbuf) {
  pcap_t* handle = pcap_create(name.c_str(), errbuf);
  if (handle == nullptr) return nullptr;
  pcap_set_snaplen(handle, kSnapLength);
  pcap_set_promisc(handle, 1);
  pcap_set_timeout(handle, kReadTimeoutMs);
  pcap_set_buffer_size(handle, kCaptureBufferBytes);
  // A positive status is a warning; the handle works.
  const int status = pcap_activate(handle);
  if (status >= 0) return handle;
  const char* reason = pcap_geterr(handle);
  if (reason == nullptr || reason[0] == '\0') {
    wsprintfA(errbuf, "%s: cannot activate the capture (status %d)", name.c_str(), status);
  } else {
    lstrcpynA(errbuf, reason, PCAP_ERRBUF_SIZE);
  }
  pcap_close(handle);
  return nullptr;
}

}  // namespace

pcap_t* OpenLiveAdapter(const std::string& name, char* errbuf) {
  if (CaptureLibraryOpensInSteps()) return OpenInSteps(name, errbuf);
  return pcap_open_live(name.c_str(), kSnapLength, 1, kReadTimeoutMs, errbuf);
}

}  // namespace quillan
