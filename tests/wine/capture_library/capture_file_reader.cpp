/*
 * Loads a capture file into memory and splits it into frames. The magic number, read as
 * little-endian, settles the byte order and the stamp unit; after that each header field is read
 * through one Fields view. `out` is changed only once the file header has been accepted.
 */
#include "capture_file_reader.h"

#include <cstdint>
#include <cstdio>

namespace quillan::test {
namespace {

constexpr std::uint32_t kMicroMagic = 0xA1B2C3D4;
constexpr std::uint32_t kNanoMagic = 0xA1B23C4D;
constexpr std::size_t kFileHeader = 24;
constexpr std::size_t kRecordHeader = 16;

// Reverses the four bytes: 0xA1B2C3D4 becomes 0xD4C3B2A1.
std::uint32_t Swap(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// A 32-bit field of the file at `offset`, in the file's byte order.
struct Fields {
  // A reference, so the vector must outlive the view. At checks no bounds; callers make sure that
  // offset + 4 lies within the bytes.
  const std::vector<u_char>& bytes;
  bool swapped;
  std::uint32_t At(std::size_t offset) const {
    const std::uint32_t v = static_cast<std::uint32_t>(bytes[offset]) |
                            static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                            static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                            static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    return swapped ? Swap(v) : v;
  }
};

}  // namespace

bool ReadCaptureFile(const std::wstring& path, StoredCapture& out, std::string& error) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) {
    error = "cannot open the capture file";
    return false;
  }
  std::vector<u_char> bytes;
  u_char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
    bytes.insert(bytes.end(), block, block + n);
  }
  std::fclose(file);

  if (bytes.size() < kFileHeader) {
    error = "not a capture file: too short";
    return false;
  }
  const Fields native{bytes, false};
  const std::uint32_t magic = native.At(0);
  bool swapped = false;
  if (magic == Swap(kMicroMagic) || magic == Swap(kNanoMagic)) {
    swapped = true;
  } else if (magic != kMicroMagic && magic != kNanoMagic) {
    error = "not a capture file: unknown magic number";
    return false;
  }
  const Fields fields{bytes, swapped};
  const bool nanoseconds = fields.At(0) == kNanoMagic;
  out.linkType = static_cast<int>(fields.At(20) & 0xFFFF);
  out.frames.clear();
  // A rest shorter than a record header ends the list, and the read still succeeds.
  for (std::size_t at = kFileHeader; at + kRecordHeader <= bytes.size();) {
    StoredFrame frame{};
    frame.header.ts.tv_sec = static_cast<long>(fields.At(at));
    const std::uint32_t fraction = fields.At(at + 4);
    // Nanoseconds are cut to whole microseconds: 123456789 gives 123456.
    frame.header.ts.tv_usec = static_cast<long>(nanoseconds ? fraction / 1000 : fraction);
    frame.header.caplen = fields.At(at + 8);
    frame.header.len = fields.At(at + 12);
    at += kRecordHeader;
    // Compared with what is left, since at + caplen could wrap around in a 32-bit size_t. The
    // loop's condition keeps `at` within the size, so the subtraction cannot go below zero.
    if (frame.header.caplen > bytes.size() - at) break;
    frame.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + frame.header.caplen));
    at += frame.header.caplen;
    out.frames.push_back(std::move(frame));
  }
  return true;
}

}  // namespace quillan::test
