// The MAC texts already reported in the current scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillan {

class SeenMacList {
 public:
  static constexpr std::size_t kBytes = 10240;
  // 602 entries of 17 characters and the terminator fit; a 603rd does not.
  static constexpr std::size_t kTextCapacity = (kBytes - 1) / 17;

  SeenMacList();
  ~SeenMacList();
  SeenMacList(const SeenMacList&) = delete;
  SeenMacList& operator=(const SeenMacList&) = delete;

  // Every byte of the text to zero, and the overflow forgotten.
  void Clear();

  // True when the 17-character MAC text is recorded.
  bool Contains(const char* macText) const;

  // Records a MAC text of the maker's OUI. Entries beyond the text's capacity
  // go to an overflow bitmap keyed by the last three octets, so every distinct
  // device is still recorded exactly once and the text never grows past its
  // 10240 bytes.
  void Add(const char* macText);

  std::size_t Count() const { return count_; }
  // The concatenated text, as a scan leaves it: at most kTextCapacity entries.
  const char* Text() const { return text_; }

 private:
  static std::uint32_t DeviceKey(const char* macText);

  char text_[kBytes];
  std::size_t count_ = 0;
  std::unique_ptr<std::uint8_t[]> overflow_;  // 2^24 bits, made on first need
};

}  // namespace quillan
