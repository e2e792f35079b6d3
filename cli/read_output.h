// Where `read` writes its lines, and when. Into a regular file from a
// regular file, lines go out in large blocks; otherwise someone may be
// watching a live stream (`tcpdump -U -w - | quillan read -`): each device
// line goes out as soon as it is found, and a frame listing at least every
// kStreamFlushInterval while frames come. It also counts the lines that were
// written, for the summary of a reading that was stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "output_buffer.h"

namespace quillan::cli {

inline constexpr auto kStreamFlushInterval = std::chrono::milliseconds(100);

class ReadOutput {
 public:
  // `input` is the capture's stream.
  ReadOutput(int fd, std::FILE* input);

  OutputBuffer& Buffer() { return out_; }
  // One line is complete; `urgent` for a device line.
  void LineDone(bool urgent) {
    ++pending_;
    if (!streaming_) return;
    const auto now = std::chrono::steady_clock::now();
    if (urgent || now - lastFlush_ >= kStreamFlushInterval) Flush(now);
  }
  // False once a write has failed.
  bool Flush() { return Flush(std::chrono::steady_clock::now()); }
  bool Failed() const { return out_.Failed(); }
  int Error() const { return out_.Error(); }
  std::uint64_t LinesWritten() const { return written_; }
  bool Streaming() const { return streaming_; }

 private:
  bool Flush(std::chrono::steady_clock::time_point now);

  OutputBuffer out_;
  bool streaming_;
  std::chrono::steady_clock::time_point lastFlush_;
  std::uint64_t pending_ = 0;
  std::uint64_t written_ = 0;
};

// SIGINT and SIGTERM end a reading cleanly: while an object lives they set a
// flag and interrupt a read that waits for the stream.
class ReadStopSignals {
 public:
  ReadStopSignals();
  ~ReadStopSignals();
  ReadStopSignals(const ReadStopSignals&) = delete;
  ReadStopSignals& operator=(const ReadStopSignals&) = delete;
  static bool Stopped();
};

}  // namespace quillan::cli
