// A spool's rows as a test sees them: through a connection of the test's
// own, never one of the threads' that work on the spool.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "spool.h"

namespace quillan::inventory {

// One count of a spool's rows; the test fails on any error met.
inline std::int64_t SpoolCount(const Spool& spool,
                               std::int64_t (SpoolView::*count)(std::string&)) {
  std::string error;
  const auto view = SpoolView::Open(spool.path, error);
  const std::int64_t n = view == nullptr ? -1 : ((*view).*count)(error);
  EXPECT_GE(n, 0) << error;
  return n;
}

inline std::int64_t SpoolPending(const Spool& spool) { return SpoolCount(spool, &SpoolView::Pending); }

inline std::int64_t SpoolQuarantined(const Spool& spool) {
  return SpoolCount(spool, &SpoolView::Quarantined);
}

}  // namespace quillan::inventory
