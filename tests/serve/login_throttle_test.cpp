// Failed logins per address: past the limit within the window an address
// waits until its oldest failure leaves the window; other addresses and a
// right password are not held back.
#include "login_throttle.h"

#include <gtest/gtest.h>

namespace quillan::serve {
namespace {

using namespace std::chrono_literals;

TEST(LoginThrottle, AnAddressPastItsFailuresWaitsUntilTheWindowFrees) {
  LoginThrottle throttle({3, 600s, 100});
  const auto t0 = LoginThrottle::Clock::time_point{} + 1000s;
  throttle.Failed("10.0.0.1", t0);
  throttle.Failed("10.0.0.1", t0 + 10s);
  EXPECT_EQ(0, throttle.WaitSeconds("10.0.0.1", t0 + 20s));
  throttle.Failed("10.0.0.1", t0 + 20s);
  EXPECT_EQ(580, throttle.WaitSeconds("10.0.0.1", t0 + 20s));
  EXPECT_EQ(1, throttle.WaitSeconds("10.0.0.1", t0 + 599s + 500ms));
  EXPECT_EQ(0, throttle.WaitSeconds("10.0.0.1", t0 + 600s));  // the first left the window
  EXPECT_EQ(0, throttle.WaitSeconds("10.0.0.2", t0 + 20s));   // another address
  throttle.Failed("10.0.0.1", t0 + 600s);
  EXPECT_EQ(10, throttle.WaitSeconds("10.0.0.1", t0 + 600s));  // the second leaves next
  throttle.Passed("10.0.0.1");
  EXPECT_EQ(0, throttle.WaitSeconds("10.0.0.1", t0 + 600s));
}

// Many addresses cannot make the list grow without bound.
TEST(LoginThrottle, TheListOfAddressesHasABound) {
  LoginThrottle throttle({1, 600s, 10});
  const auto t0 = LoginThrottle::Clock::time_point{} + 1000s;
  throttle.Failed("first", t0);
  EXPECT_GT(throttle.WaitSeconds("first", t0), 0);
  for (int i = 0; i < 10; ++i) throttle.Failed("a" + std::to_string(i), t0);
  EXPECT_EQ(0, throttle.WaitSeconds("first", t0));
}

}  // namespace
}  // namespace quillan::serve
