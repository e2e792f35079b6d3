#include "activity_log.h"

namespace quillan {
namespace {
constexpr std::size_t kLineBytes = 1024;
}

bool ActivityLog::Open(const char* path) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (file_ != nullptr) return true;
  // Binary append: the line ends are CR LF on every platform, composed by us.
  file_ = std::fopen(path, "a+b");
  if (file_ == nullptr) return false;
  char line[kLineBytes];
  const std::size_t n = FormatStartLine(line, sizeof line, CurrentLogTime());
  std::fwrite(line, 1, n, file_);
  return true;
}

bool ActivityLog::IsOpen() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return file_ != nullptr;
}

void ActivityLog::WriteLogLine(const char* text) {
  char line[kLineBytes];
  std::lock_guard<std::mutex> hold(mutex_);
  if (file_ == nullptr) return;
  const std::size_t n = FormatStampedEntry(line, sizeof line, CurrentLogTime(), text);
  std::fwrite(line, 1, n, file_);
}

void ActivityLog::Close() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace quillan
