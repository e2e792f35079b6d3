// Bounds-checked view of one captured frame. Every read of frame bytes goes
// through Has() first, so nothing past the captured length is ever touched.
#pragma once

#include <cstdint>

namespace quillan {

class FrameBytes {
 public:
  FrameBytes(const std::uint8_t* data, std::uint32_t capturedLength)
      : data_(data), length_(data ? capturedLength : 0) {}

  std::uint32_t Length() const { return length_; }

  bool Has(std::uint32_t offset, std::uint32_t count) const {
    return offset <= length_ && count <= length_ - offset;
  }

  // Callers check Has(offset, 1) / Has(offset, 2) first.
  std::uint8_t U8(std::uint32_t offset) const { return data_[offset]; }
  std::uint16_t Be16(std::uint32_t offset) const {
    return static_cast<std::uint16_t>((data_[offset] << 8) | data_[offset + 1]);
  }
  const std::uint8_t* At(std::uint32_t offset) const { return data_ + offset; }

 private:
  const std::uint8_t* data_;
  std::uint32_t length_;
};

}  // namespace quillan
