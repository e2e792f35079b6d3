#include "live_capture.h"

#include <cstdio>

#include "scan_worker.h"

namespace quillan::cli {
namespace {

void SetReason(char* errbuf, const std::string& name, const std::string& reason) {
  std::snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s: %s", name.c_str(), reason.c_str());
}

// The reason for a failed activation, in pcap_open_live's words: the
// library's own text where it gave one, else the text of the status.
std::string ActivationFailure(pcap_t* handle, int status) {
  const std::string detail = pcap_geterr(handle);
  if (status == PCAP_ERROR) return detail;
  if (status == PCAP_ERROR_NO_SUCH_DEVICE || status == PCAP_ERROR_PERM_DENIED ||
      status == PCAP_ERROR_PROMISC_PERM_DENIED)
    return std::string(pcap_statustostr(status)) + " (" + detail + ")";
  return pcap_statustostr(status);
}

bool InstallFilter(pcap_t* handle, const std::string& filter, std::string& reason) {
  bpf_program program{};
  if (pcap_compile(handle, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
    reason = std::string("cannot compile the capture filter: ") + pcap_geterr(handle);
    return false;
  }
  const bool installed = pcap_setfilter(handle, &program) == 0;
  if (!installed) reason = std::string("cannot set the capture filter: ") + pcap_geterr(handle);
  pcap_freecode(&program);
  return installed;
}

}  // namespace

pcap_t* OpenLiveCapture(const std::string& name, const CaptureSetup& setup, char* errbuf) {
  pcap_t* handle = pcap_create(name.c_str(), errbuf);
  if (handle == nullptr) return nullptr;
  constexpr int kMiB = 1024 * 1024;
  pcap_set_snaplen(handle, kSnapLength);
  pcap_set_promisc(handle, 1);
  pcap_set_timeout(handle, kReadTimeoutMs);
  pcap_set_buffer_size(handle, setup.bufferMiB * kMiB);
  // A positive status is a warning; the handle works.
  const int status = pcap_activate(handle);
  std::string reason;
  if (status < 0)
    reason = ActivationFailure(handle, status);
  else if (!setup.filter.empty())
    InstallFilter(handle, setup.filter, reason);
  if (reason.empty()) return handle;
  SetReason(errbuf, name, reason);
  pcap_close(handle);
  return nullptr;
}

}  // namespace quillan::cli
