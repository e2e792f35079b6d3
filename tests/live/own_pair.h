// A veth pair of a live test's own, made, deleted and made again under a
// running capture, for the tests of adapters that come and go.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_process.h"
#include "frame_builder.h"
#include "live_env.h"

namespace quillan::test {

inline void Ip(const std::string& args) {
  const std::string command = "ip " + args;
  ASSERT_EQ(0, std::system(command.c_str())) << command;
}

// A veth pair of the test's own: `name` in the capture namespace (where the
// tests run), its peer in the peer namespace, both up; gone with the object.
class OwnPair {
 public:
  explicit OwnPair(const std::string& suffix)
      : name_(std::string(std::getenv("QLV_PREFIX")) + "f" + suffix),
        peer_(std::string(std::getenv("QLV_PREFIX")) + "g" + suffix) {}
  ~OwnPair() { Delete(); }
  OwnPair(const OwnPair&) = delete;
  OwnPair& operator=(const OwnPair&) = delete;

  void Make() {
    Ip("link add " + name_ + " type veth peer name " + peer_ + " netns " +
       Live().peerNamespace);
    Ip("-n " + Live().peerNamespace + " link set " + peer_ + " up");
    Ip("link set " + name_ + " up");
  }
  // Its peer goes with it.
  void Delete() { (void)!std::system(("ip link del " + name_ + " 2>/dev/null").c_str()); }
  // A frame from the peer end, once the link carries frames.
  void Send(const Bytes& frame) {
    for (int i = 0; i < 50 && !CarrierUp(); ++i) std::system("sleep 0.05");
    PeerInjector(Live().peerNamespace, peer_).Send(frame);
  }
  const std::string& Name() const { return name_; }

 private:
  bool CarrierUp() const {
    FILE* f = std::fopen(("/sys/class/net/" + name_ + "/operstate").c_str(), "r");
    if (f == nullptr) return false;
    char state[16] = "";
    const bool up = std::fscanf(f, "%15s", state) == 1 && std::string(state) == "up";
    std::fclose(f);
    return up;
  }
  std::string name_;
  std::string peer_;
};

// Deletes the pair under the running capture `q`, makes it again once `q`
// says it lost it, and returns once `q` says it is back.
inline void LoseAndBringBack(OwnPair& pair, ChildProcess& q) {
  using Stream = ChildProcess::Stream;
  const std::string& name = pair.Name();
  pair.Delete();
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "quillan: lost " + name + ": ", std::chrono::seconds(5)))
      << q.Err();
  pair.Make();
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "quillan: " + name + " is back; scanning it again\n",
                        std::chrono::seconds(10)))
      << q.Err();
}

}  // namespace quillan::test
