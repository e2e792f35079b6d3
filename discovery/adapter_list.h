// The capture adapters as the capture library lists them, in its order: the
// listing that the scan worker and the front end's choice read. (The window's
// adapter dialog reads the library's own list; select_adapter_dlg.h says
// why.) Everything that judges adapters takes plain values.
#pragma once

#include <string>
#include <vector>

namespace quillan {

struct ListedAdapter {
  std::string name;         // what the library opens
  std::string description;  // what a person reads; empty when the library has none
  bool up = false;
  // A network interface of the system that can carry Ethernet frames, not one
  // of the library's pseudo-devices; whether it does is told by its link type
  // once it is open.
  bool ethernet = false;
};

// Every listed adapter; false with `error` (the library's reason) when the
// listing fails, and `out` then stays empty.
bool ListCaptureAdapters(std::vector<ListedAdapter>& out, std::string& error);

}  // namespace quillan
