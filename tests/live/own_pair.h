// Losing a test's own veth pair under a running capture and bringing it
// back, for the tests of adapters that come and go.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "child_process.h"
#include "frame_builder.h"
#include "live_env.h"

namespace quillan::test {

// Deletes the pair under the running capture `q`, makes it again once `q`
// says it lost it, and returns once `q` says it is back.
inline void LoseAndBringBack(OwnPair& pair, ChildProcess& q) {
  using Stream = ChildProcess::Stream;
  const std::string& name = pair.Name();
  pair.Delete();
  // Generous limits: the loss and the return are work a busy machine delays.
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "quillan: lost " + name + ": ", std::chrono::seconds(30)))
      << q.Err();
  pair.Make();
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "quillan: " + name + " is back; scanning it again\n",
                        std::chrono::seconds(30)))
      << q.Err();
}

}  // namespace quillan::test
