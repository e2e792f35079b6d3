/*
 * Copies libpcap's adapter list into plain values, keeping its order and skipping entries without
 * a name.
 */
#include "adapter_list.h"

#include "pcap_api.h"
#include "platform.h"

namespace quillan {

bool ListCaptureAdapters(std::vector<ListedAdapter>& out, std::string& error) {
  pcap_if_t* devices = nullptr;
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  if (pcap_findalldevs(&devices, errbuf) != 0) {
    error = errbuf;
    return false;
  }
  for (pcap_if_t* d = devices; d != nullptr; d = d->next) {
    if (d->name == nullptr) continue;
    out.push_back({d->name, d->description != nullptr ? d->description : "",
                   (d->flags & kAdapterUpFlag) != 0, IsSystemInterface(d->name)});
  }
  // The strings in `out` are copies, so they outlive the library's list freed here.
  pcap_freealldevs(devices);
  return true;
}

}  // namespace quillan
