/*
 * Shows a percentage from the stream's position, redrawn in place on standard error only when the
 * whole number changes, and erased by Finish.
 */
#include "read_progress.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quillan::cli {

ReadProgress::ReadProgress(std::FILE* file, const std::string& path)
    : file_(file), path_(path) {
  struct stat st {};
  if (file_ == nullptr || !isatty(STDERR_FILENO) || isatty(STDOUT_FILENO) ||
      fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  size_ = st.st_size;
  enabled_ = size_ >= kLongFileBytes;
}

void ReadProgress::Show() {
  const long position = std::ftell(file_);
  if (position < 0) return;
  // Tick calls Show only once enabled_ is set, so size_ is at least 8 MiB and never zero; 2 MiB
  // into 8 gives 25.
  const int percent = static_cast<int>(position * 100 / size_);
  if (percent == percent_) return;
  percent_ = percent;
  shown_ = true;
  std::fprintf(stderr, "\rquillan: reading %s: %d%%", path_.c_str(), percent);
  std::fflush(stderr);
}

void ReadProgress::Finish() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace quillan::cli
