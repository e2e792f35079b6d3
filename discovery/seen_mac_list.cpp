/*
 * Keeps MAC texts in a flat array searched entry by entry, and once that is full marks further
 * ones in a bitmap; the running count decides which store Add uses, and Contains tries both.
 */
#include "seen_mac_list.h"

#include <cstring>

#include "packet_summary.h"

namespace quillan {
namespace {
// One bit for each 24-bit key, 2 MiB in all.
constexpr std::size_t kOverflowBytes = (1u << 24) / 8;

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 0;
}
}  // namespace

SeenMacList::SeenMacList() { Clear(); }
SeenMacList::~SeenMacList() = default;

void SeenMacList::Clear() {
  std::memset(text_, 0, sizeof text_);
  count_ = 0;
  overflow_.reset();
}

// Skips the colons: "AA:BB:CC:12:34:56" gives 0x123456, which is bit 6 of byte 0x2468A.
std::uint32_t SeenMacList::DeviceKey(const char* mac) {
  std::uint32_t key = 0;
  for (int pos : {9, 10, 12, 13, 15, 16}) key = key << 4 | HexValue(mac[pos]);
  return key;
}

// Every entry has its colons at the same places, so comparing entry by entry
// finds exactly what a search anywhere in the text would.
bool SeenMacList::Contains(const char* mac) const {
  // The count keeps rising past the text's capacity, so it is capped here.
  const std::size_t inText = count_ < kTextCapacity ? count_ : kTextCapacity;
  for (std::size_t i = 0; i < inText; ++i) {
    if (std::memcmp(text_ + i * kMacTextLength, mac, kMacTextLength) == 0)
      return true;
  }
  if (!overflow_) return false;
  const std::uint32_t key = DeviceKey(mac);
  return (overflow_[key >> 3] >> (key & 7)) & 1;
}

// Doesn't look for duplicates: a repeated text raises the count again, so call Contains first.
void SeenMacList::Add(const char* mac) {
  if (count_ < kTextCapacity) {
    std::memcpy(text_ + count_ * kMacTextLength, mac, kMacTextLength);
    text_[(count_ + 1) * kMacTextLength] = '\0';
  } else {
    // make_unique zeroes the array, so no key starts out marked.
    if (!overflow_) overflow_ = std::make_unique<std::uint8_t[]>(kOverflowBytes);
    const std::uint32_t key = DeviceKey(mac);
    overflow_[key >> 3] = static_cast<std::uint8_t>(overflow_[key >> 3] | 1u << (key & 7));
  }
  ++count_;
}

}  // namespace quillan
