// Progress of reading a long capture file, shown on standard error when that
// is a terminal. Row output to the same terminal would mix with it, so it is
// shown only while standard output goes elsewhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quillan::cli {

class ReadProgress {
 public:
  // Files shorter than this read in well under a second.
  static constexpr std::int64_t kLongFileBytes = 8 << 20;

  // `file` is the capture's stream (pcap_file); its position tells how far
  // the reading has come.
  ReadProgress(std::FILE* file, const std::string& path);
  ReadProgress(const ReadProgress&) = delete;
  ReadProgress& operator=(const ReadProgress&) = delete;

  void Tick(std::uint64_t frames) {
    if (enabled_ && (frames & kFramesPerCheck) == 0) Show();
  }
  // Clears the progress line.
  void Finish();

 private:
  static constexpr std::uint64_t kFramesPerCheck = (1u << 15) - 1;
  void Show();

  std::FILE* file_;
  std::string path_;
  std::int64_t size_ = 0;
  bool enabled_ = false;
  bool shown_ = false;
  int percent_ = -1;
};

}  // namespace quillan::cli
