// What a live test works with: the namespaces and veth pairs that netns-run
// made for this run, frames injected from the peer ends, and the capture
// ends' transmit counters.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame_builder.h"

namespace quillan::test {

struct LiveEnv {
  std::string busy;       // capture end that the tests send to
  std::string idle;       // capture end that stays silent
  std::string down;       // capture end that is down
  std::string busyPeer;
  std::string idlePeer;
  std::string peerNamespace;
  std::string emptyNamespace;
  std::string manyNamespace;        // seventeen adapters, all up
  std::vector<std::string> many;    // their names, in creation order
  std::string captureNamespace;     // where the capture ends are (and the tests run)
};

// From the QLV_* variables; fails the test program when they are missing
// (the tests must run under netns-run).
const LiveEnv& Live();

// Runs `work` on a thread that has moved into the named network namespace;
// threads it starts are in that namespace too.
void RunInNamespace(const std::string& name, const std::function<void()>& work);

// Sends frames from a peer end, so they arrive on its capture end.
class PeerInjector {
 public:
  PeerInjector(const std::string& peerNamespace, const std::string& interface);
  ~PeerInjector();
  PeerInjector(const PeerInjector&) = delete;
  PeerInjector& operator=(const PeerInjector&) = delete;

  void Send(const Bytes& frame);

 private:
  pcap_t* handle_ = nullptr;
};

// A veth pair of the test's own: "<prefix>f<suffix>" in the capture
// namespace (where the tests run), its peer "<prefix>g<suffix>" in the peer
// namespace, both up once made; gone with the object.
class OwnPair {
 public:
  explicit OwnPair(const std::string& suffix);
  ~OwnPair() { Delete(); }
  OwnPair(const OwnPair&) = delete;
  OwnPair& operator=(const OwnPair&) = delete;

  void Make();
  // Its peer goes with it.
  void Delete();
  // A frame from the peer end, once the link carries frames.
  void Send(const Bytes& frame);
  // The peer end down (this end is left up, without carrier: a pulled
  // cable) or up again.
  void PeerUp(bool up);
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::string peer_;
};

struct TxCounters {
  std::uint64_t packets;
  std::uint64_t bytes;
  bool operator==(const TxCounters&) const = default;
};
TxCounters ReadTxCounters(const std::string& interface);

}  // namespace quillan::test
