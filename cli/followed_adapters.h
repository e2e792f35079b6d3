// The adapters of a live capture that follows them, by slot, as the engine
// reports them lost, back or newly opened, each change said on standard
// error. Shared by `scan` and `watch`; called on the worker's thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scan_sink.h"

namespace quillan::cli {

class FollowedAdapters {
 public:
  // `adapters` are the names the capture opens, by slot; `named` when the
  // user chose them.
  FollowedAdapters(std::vector<std::string> adapters, bool named)
      : adapters_(std::move(adapters)), named_(named), openCount_(adapters_.size()) {}

  // The adapter in `slot`; "" for a slot the capture never told of.
  const char* Name(int slot) const {
    return slot >= 0 && static_cast<std::size_t>(slot) < adapters_.size()
               ? adapters_[slot].c_str()
               : "";
  }
  void Lost(const std::string& adapter, const std::string& error);
  void Back(const std::string& adapter);
  void Opened(int slot, const std::string& adapter);

 private:
  std::vector<std::string> adapters_;
  bool named_;
  std::size_t openCount_;
};

// One line per adapter at a capture's end: received, dropped, time lost.
void PrintAdapterSummary(const std::vector<AdapterStats>& stats);

}  // namespace quillan::cli
