#include "followed_adapters.h"

#include "messages.h"

namespace quillan::cli {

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
