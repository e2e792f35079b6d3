#include "pcap_api.h"
#include "scan_host.h"

namespace quillan {

std::vector<std::string> ScanHost::ListAdapters() {
  std::vector<std::string> names;
  pcap_if_t* devices = nullptr;
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  // A failed listing is taken as one that found nothing.
  if (pcap_findalldevs(&devices, errbuf) != 0) return names;
  for (pcap_if_t* d = devices; d != nullptr; d = d->next)
    names.emplace_back(d->name ? d->name : "");
  pcap_freealldevs(devices);
  return names;
}

}  // namespace quillan
