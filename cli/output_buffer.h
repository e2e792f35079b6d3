// Buffered output to a file descriptor. Listing a capture file writes a line
// per frame, so lines are gathered here and written in large blocks, with no
// allocation per line.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace quillan::cli {

class OutputBuffer {
 public:
  explicit OutputBuffer(int fd) : fd_(fd) {}
  // Gathers into `into` instead of a file: the same lines as text to pass on.
  explicit OutputBuffer(std::string& into) : into_(&into) {}
  ~OutputBuffer() { Flush(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void Append(const char* data, std::size_t length) {
    if (length > kCapacity - used_) {
      Flush();
      if (length > kCapacity) {
        WriteAll(data, length);
        return;
      }
    }
    std::memcpy(buffer_ + used_, data, length);
    used_ += length;
  }
  void Append(const char* text) { Append(text, std::strlen(text)); }
  void Put(char c) {
    if (used_ == kCapacity) Flush();
    buffer_[used_++] = c;
  }

  // Writes what is gathered. False once any write has failed; errno then
  // holds the first failure's cause.
  bool Flush();
  bool Failed() const { return failed_; }
  int Error() const { return error_; }

 private:
  static constexpr std::size_t kCapacity = 1 << 16;
  void WriteAll(const char* data, std::size_t length);

  int fd_ = -1;
  std::string* into_ = nullptr;
  bool failed_ = false;
  int error_ = 0;
  std::size_t used_ = 0;
  char buffer_[kCapacity];
};

}  // namespace quillan::cli
