// Layout of one fuzzer input, shared by the target that reads it and the
// program that writes the seed corpus:
//
//   byte 0        option bits (below)
//   then frames:  captured length, 2 bytes little-endian, and that many frame
//                 bytes (fewer when the input ends first)
//
// All frames of one input go through one scan: shared counters and one
// seen-MAC list, so repeats and the list's capacity are reachable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillan::fuzz {

enum Option : std::uint8_t {
  kAllProtocols = 1 << 0,
  kIcmp = 1 << 1,
  kTcp = 1 << 2,
  kUdp = 1 << 3,
  kArp = 1 << 4,
  kCountersNearLimit = 1 << 5,  // both counters start just below their limit
  kSeenListFull = 1 << 6,       // the seen-MAC text already holds its capacity
  kLargeRowNumbers = 1 << 7,    // viewer rows numbered from near the limit
};

inline constexpr std::size_t kMaxFramesPerInput = 32;

struct FrameChunk {
  const std::uint8_t* data;
  std::uint32_t capturedLength;
};

// Splits `data` past the option byte into frames; stops at kMaxFramesPerInput.
inline std::vector<FrameChunk> SplitFrames(const std::uint8_t* data, std::size_t size) {
  std::vector<FrameChunk> frames;
  std::size_t pos = 1;
  while (pos + 2 <= size && frames.size() < kMaxFramesPerInput) {
    const std::size_t wanted = data[pos] | static_cast<std::size_t>(data[pos + 1]) << 8;
    pos += 2;
    const std::size_t available = size - pos;
    const std::size_t length = wanted < available ? wanted : available;
    frames.push_back({data + pos, static_cast<std::uint32_t>(length)});
    pos += length;
  }
  return frames;
}

inline void AppendFrame(std::vector<std::uint8_t>& input,
                        const std::vector<std::uint8_t>& frame, std::size_t capturedLength) {
  input.push_back(static_cast<std::uint8_t>(capturedLength & 0xFF));
  input.push_back(static_cast<std::uint8_t>(capturedLength >> 8));
  input.insert(input.end(), frame.begin(),
               frame.begin() + static_cast<std::ptrdiff_t>(capturedLength));
}

}  // namespace quillan::fuzz
