// The mqtt channel for Home Assistant against Debian's mosquitto on
// loopback, read back with mosquitto_sub: a retained discovery config per
// device, its retained state and attributes, availability online and
// offline, and everything said again when Home Assistant says it is online.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "loopback_certificate.h"
#include "loopback_port.h"
#include "quillan_binary.h"
#include "notifier_fixture.h"

namespace quillan::notify {
namespace {

class Mosquitto {
 public:
  // With `tls`, the broker speaks TLS only, with that certificate.
  explicit Mosquitto(const test::ScratchDir& dir, const test::LoopbackCertificate* tls = nullptr)
      : port_(test::FreeLoopbackPort()), tls_(tls), process_(Command(dir, port_, tls)) {
    EXPECT_TRUE(process_.WaitFor(test::ChildProcess::Stream::kErr, "running", seconds(20)))
        << process_.Err();
  }
  ~Mosquitto() {
    process_.Signal(SIGKILL);
    process_.Wait();
  }
  std::string Url() const { return (tls_ ? "mqtts://127.0.0.1:" : "mqtt://127.0.0.1:") + port_; }
  // The retained message of `topic`; empty when there is none.
  std::string Retained(const std::string& topic) const {
    std::vector<std::string> argv = {"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", port_,
                                     "-t", topic, "--retained-only", "-C", "1", "-W", "2"};
    if (tls_) argv.insert(argv.end(), {"--cafile", tls_->cert});
    const test::ProcessResult r = test::RunProcess(argv);
    return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
  }
  void Publish(const std::string& topic, const std::string& text, bool retain) const {
    std::vector<std::string> argv = {"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", port_,
                                     "-t", topic, "-q", "1"};
    if (retain) argv.push_back("-r");
    if (text.empty()) argv.push_back("-n");
    else argv.insert(argv.end(), {"-m", text});
    EXPECT_EQ(0, test::RunProcess(argv).exitCode);
  }

 private:
  static std::vector<std::string> Command(const test::ScratchDir& dir, const std::string& port,
                                          const test::LoopbackCertificate* tls) {
    std::ofstream conf(dir / "mosquitto.conf");
    conf << "listener " << port
         << " 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest stderr\n";
    if (tls) {
      conf << "certfile " << tls->cert << "\nkeyfile " << tls->key << "\n";
      // Started as root, the broker reads its key as its own user.
      std::filesystem::permissions(tls->key, std::filesystem::perms::others_read,
                                   std::filesystem::perm_options::add);
    }
    return {"/usr/sbin/mosquitto", "-c", dir / "mosquitto.conf"};
  }
  std::string port_;
  const test::LoopbackCertificate* tls_;
  test::ChildProcess process_;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(NotifierOnSqlite, HomeAssistantFindsEachDeviceWithItsStateAndAttributesRetained) {
  Mosquitto broker(dir_);
  const ChannelConfig ha{.name = "ha", .type = "mqtt", .url = broker.Url(), .homeAssistant = true};
  auto n = Start(ha);
  ASSERT_NE(nullptr, n);
  const std::string config = "homeassistant/device_tracker/quillan_025cb1000001/config";
  const std::string state = "quillan/device/025cb1000001/state";
  const std::string attributes = "quillan/device/025cb1000001/attributes";
  const auto until = [&](const std::string& topic, const std::string& text) {
    return test::WaitUntil([&] {
      n->Poll();
      return broker.Retained(topic) == text;
    }, seconds(30));
  };
  Commit({Event(1, "berlin", EventKind::kNew, 1'000, "02:5C:B1:00:00:01", "10.0.0.1")});
  ASSERT_TRUE(until(state, "home")) << Said();
  const std::string discovery = broker.Retained(config);
  for (const char* part :
       {"\"unique_id\":\"quillan_025cb1000001\"", "\"connections\":[[\"mac\",\"02:5c:b1:00:00:01\"]]",
        "\"state_topic\":\"quillan/device/025cb1000001/state\"",
        "\"json_attributes_topic\":\"quillan/device/025cb1000001/attributes\"",
        "\"availability_topic\":\"quillan/status\"", "\"payload_not_home\":\"not_home\""})
    EXPECT_TRUE(Has(discovery, part)) << part << " in " << discovery;
  EXPECT_EQ("{\"ip\":\"10.0.0.1\",\"model\":\"RG73\",\"sensor\":\"berlin\","
            "\"last_seen\":\"1970-01-01T00:00:01.000Z\"}",
            broker.Retained(attributes));
  EXPECT_EQ("online", broker.Retained("quillan/status"));

  Commit({Event(2, "berlin", EventKind::kGone, 9'000, "02:5C:B1:00:00:01", "10.0.0.1")});
  ASSERT_TRUE(until(state, "not_home")) << Said();

  // Home Assistant restarted and lost its configs: said again.
  broker.Publish(config, "", true);
  ASSERT_EQ("", broker.Retained(config));
  broker.Publish("homeassistant/status", "online", false);
  ASSERT_TRUE(test::WaitUntil([&] {
    n->Poll();
    return broker.Retained(config) == discovery;
  }, seconds(30))) << Said();

  n.reset();
  EXPECT_EQ("offline", broker.Retained("quillan/status"));
}

// Over TLS to a broker of the site's own CA; a notifier that dies without a
// word (SIGKILL) is said offline by the broker, from its last will, so Home
// Assistant marks its devices unavailable instead of trusting old states.
TEST_F(NotifierOnSqlite, HomeAssistantOverTlsHearsOfflineWhenTheNotifierDies) {
  const test::LoopbackCertificate cert = test::MakeLoopbackCertificate(dir_);
  Mosquitto broker(dir_, &cert);
  std::ofstream(dir_ / "notify.yml") << "channels:\n  ha: {type: mqtt, url: \"" << broker.Url()
                                     << "\", home_assistant: true, ca_file: " << cert.cert
                                     << "}\nrules:\n  - channels: [ha]\n";
  Commit({Event(1, "berlin", EventKind::kNew, 1'000, "02:5C:B1:00:00:01", "10.0.0.1")});
  test::ChildProcess notifier(
      test::QuillanCommand({"notify", "--db", Db(), "--config", dir_ / "notify.yml"}));
  ASSERT_TRUE(test::WaitUntil([&] { return broker.Retained("quillan/status") == "online"; },
                              seconds(30)))
      << notifier.Err();
  notifier.Signal(SIGKILL);
  notifier.Wait();
  EXPECT_TRUE(test::WaitUntil([&] { return broker.Retained("quillan/status") == "offline"; },
                              seconds(30)));
}

}  // namespace
}  // namespace quillan::notify
