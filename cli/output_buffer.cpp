/*
 * Drains gathered bytes to a string or descriptor; after the first failed write, later bytes are
 * dropped.
 */
#include "output_buffer.h"

#include <unistd.h>

#include <cerrno>

namespace quillan::cli {

void OutputBuffer::WriteAll(const char* data, std::size_t length) {
  if (into_ != nullptr) {
    into_->append(data, length);
    return;
  }
  while (length > 0 && !failed_) {
    const ssize_t n = ::write(fd_, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      error_ = errno;
      return;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

bool OutputBuffer::Flush() {
  WriteAll(buffer_, used_);
  // Reset even on failure, so Append and Put still find room.
  used_ = 0;
  return !failed_;
}

}  // namespace quillan::cli
