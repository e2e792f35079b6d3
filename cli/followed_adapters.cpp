#include "followed_adapters.h"

#include <cstdio>

#include "messages.h"

namespace quillan::cli {
namespace {

// Tenths of a second, as a person reads a summary.
std::string LostText(const AdapterStats& s) {
  char text[64];
  std::snprintf(text, sizeof text, "lost for %.1f s%s", static_cast<double>(s.lostMs) / 1000,
                s.lostAtEnd ? " (still lost at the end)" : "");
  return text;
}

}  // namespace

void PrintAdapterSummary(const std::vector<AdapterStats>& stats) {
  for (const AdapterStats& s : stats) {
    if (!s.valid) {
      PrintMessage(s.adapter + ": no capture statistics, " + LostText(s));
      continue;
    }
    PrintMessage(s.adapter + ": " + std::to_string(s.received) + " received, " +
                 std::to_string(s.dropped) + " dropped, " +
                 std::to_string(s.ifDropped) + " dropped by the interface, " +
                 LostText(s));
  }
}

void FollowedAdapters::Lost(const std::string& adapter, const std::string& error) {
  PrintMessage("lost " + adapter + ": " + (error.empty() ? "the capture failed" : error));
  if (--openCount_ > 0) return;
  PrintMessage(named_ ? "every adapter named with -i is gone; waiting for them to come back"
                      : "no adapter left to scan; waiting for adapters to appear");
}

void FollowedAdapters::Back(const std::string& adapter) {
  ++openCount_;
  PrintMessage(adapter + " is back; scanning it again");
}

void FollowedAdapters::Opened(int slot, const std::string& adapter) {
  if (static_cast<std::size_t>(slot) >= adapters_.size()) adapters_.resize(slot + 1);
  adapters_[slot] = adapter;
  ++openCount_;
  PrintMessage("using " + adapter + " (appeared during the scan)");
}

}  // namespace quillan::cli
