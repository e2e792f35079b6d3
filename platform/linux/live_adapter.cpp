// Opening an adapter on Linux when the caller names no way of its own: the
// library's single call. The front end opens in steps itself (cli/).
#include "scan_session.h"

namespace quillan {

pcap_t* OpenLiveAdapter(const std::string& name, char* errbuf) {
  return pcap_open_live(name.c_str(), kSnapLength, 1, kReadTimeoutMs, errbuf);
}

}  // namespace quillan
