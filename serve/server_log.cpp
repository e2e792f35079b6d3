/*
 * Writes store faults to standard error, dropping quick repeats, and turns each into a status and
 * words that leave the store's own text out.
 */
#include "server_log.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace quillan::serve {
namespace {

constexpr auto kSayAgainAfter = std::chrono::seconds(10);

}  // namespace

void LogFault(const std::string& text) {
  static std::mutex lock;
  static std::string last;
  static std::chrono::steady_clock::time_point said;
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard<std::mutex> hold(lock);
  // Only the last text is remembered, so A, B, A are all written. A dropped repeat leaves `said`
  // as it was: a lasting fault is written again once ten seconds have passed.
  if (text == last && now - said < kSayAgainAfter) return;
  last = text;
  said = now;
  std::fprintf(stderr, "quillan: %s\n", text.c_str());
  std::fflush(stderr);
}

StoreFaultAnswer StoreFault(const std::string& error) {
  LogFault("cannot read the inventory: " + error);
  if (error.rfind(kStoreUnavailable, 0) == 0)
    return {503, std::string(kStoreUnavailable) + "; the server's log says why"};
  return {500, "cannot read the inventory; the server's log says why"};
}

}  // namespace quillan::serve
