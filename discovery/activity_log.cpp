/*
 * Collects time-stamped entries in a fixed buffer and appends them to a file in large pieces. The
 * public calls take mutex_ themselves; WriteHeld and StampFor rely on their caller holding it. A
 * null file_ is the closed state, which Open leaves and Close restores.
 */
#include "activity_log.h"

#include <cstring>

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
  // The log holds its entries itself and writes them in large pieces.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  held_.resize(kHeldLogBytes);
  heldLength_ = 0;
  char line[kLineBytes];
  const std::size_t n = FormatStartLine(line, sizeof line, StampFor(std::time(nullptr)));
  std::fwrite(line, 1, n, file_);
  return true;
}

bool ActivityLog::IsOpen() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return file_ != nullptr;
}

const LogTime& ActivityLog::StampFor(std::time_t now) {
  // -1 is both the initial stampSecond_ and time()'s failure value, so it is converted each time
  // instead of matching a stamp_ that was never filled.
  if (now != stampSecond_ || now == static_cast<std::time_t>(-1)) {
    stamp_ = LogTimeOf(now);
    stampSecond_ = now;
  }
  return stamp_;
}

void ActivityLog::WriteLogLine(const char* text) {
  char line[kLineBytes];
  std::lock_guard<std::mutex> hold(mutex_);
  if (file_ == nullptr) return;
  const std::size_t n = FormatStampedEntry(line, sizeof line, StampFor(std::time(nullptr)), text);
  // With 65,000 bytes held, a 600-byte entry would pass 65,536, so the held bytes go out first and
  // the entry starts at 0.
  if (heldLength_ + n > held_.size()) WriteHeld();
  std::memcpy(held_.data() + heldLength_, line, n);
  heldLength_ += n;
}

void ActivityLog::WriteHeld() {
  if (heldLength_ == 0) return;
  std::fwrite(held_.data(), 1, heldLength_, file_);
  heldLength_ = 0;
}

void ActivityLog::Flush() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (file_ != nullptr) WriteHeld();
}

void ActivityLog::Close() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (file_ == nullptr) return;
  WriteHeld();
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace quillan
