#include "live_env.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace quillan::test {
namespace {

[[noreturn]] void Abort(const std::string& what) {
  std::fprintf(stderr, "live test environment: %s\n", what.c_str());
  std::abort();
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    Abort(std::string(name) + " is not set; run the live tests through netns-run");
  return value;
}

std::uint64_t ReadCounter(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t value = 0;
  if (!(in >> value)) Abort("cannot read " + path);
  return value;
}

}  // namespace

const LiveEnv& Live() {
  static const LiveEnv env = [] {
    const std::string p = Variable("QLV_PREFIX");
    LiveEnv e{p + "a0", p + "a1", p + "a2", p + "b0", p + "b1", Variable("QLV_PEER_NS"),
              Variable("QLV_EMPTY_NS"), Variable("QLV_MANY_NS"), {},
              Variable("QLV_CAPTURE_NS")};
    for (int i = 0; i < 17; ++i) e.many.push_back(p + "d" + std::to_string(i));
    return e;
  }();
  return env;
}

void RunInNamespace(const std::string& name, const std::function<void()>& work) {
  std::thread thread([&] {
    const std::string path = "/var/run/netns/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
      Abort("cannot enter " + path + ": " + std::strerror(errno));
    close(fd);
    work();
  });
  thread.join();
}

PeerInjector::PeerInjector(const std::string& peerNamespace, const std::string& interface) {
  // The socket stays bound to the peer end after the thread has gone.
  RunInNamespace(peerNamespace, [&] {
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    handle_ = pcap_open_live(interface.c_str(), 256, 0, 10, errbuf);
    if (handle_ == nullptr) Abort("cannot open " + interface + ": " + errbuf);
  });
}

PeerInjector::~PeerInjector() { pcap_close(handle_); }

void PeerInjector::Send(const Bytes& frame) {
  if (pcap_inject(handle_, frame.data(), frame.size()) != static_cast<int>(frame.size()))
    Abort(std::string("cannot inject: ") + pcap_geterr(handle_));
}

namespace {

void Ip(const std::string& args) {
  const std::string command = "ip " + args;
  if (std::system(command.c_str()) != 0) Abort("failed: " + command);
}

bool CarrierUp(const std::string& interface) {
  std::ifstream in("/sys/class/net/" + interface + "/operstate");
  std::string state;
  return (in >> state) && state == "up";
}

}  // namespace

OwnPair::OwnPair(const std::string& suffix)
    : name_(Variable("QLV_PREFIX") + "f" + suffix), peer_(Variable("QLV_PREFIX") + "g" + suffix) {}

void OwnPair::Make() {
  Ip("link add " + name_ + " type veth peer name " + peer_ + " netns " + Live().peerNamespace);
  Ip("-n " + Live().peerNamespace + " link set " + peer_ + " up");
  Ip("link set " + name_ + " up");
}

void OwnPair::Delete() { (void)!std::system(("ip link del " + name_ + " 2>/dev/null").c_str()); }

void OwnPair::PeerUp(bool up) {
  Ip("-n " + Live().peerNamespace + " link set " + peer_ + (up ? " up" : " down"));
}

void OwnPair::Send(const Bytes& frame) {
  for (int i = 0; i < 100 && !CarrierUp(name_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  PeerInjector(Live().peerNamespace, peer_).Send(frame);
}

TxCounters ReadTxCounters(const std::string& interface) {
  const std::string dir = "/sys/class/net/" + interface + "/statistics/";
  return {ReadCounter(dir + "tx_packets"), ReadCounter(dir + "tx_bytes")};
}

}  // namespace quillan::test
