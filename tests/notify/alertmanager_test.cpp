// The alertmanager channel against Debian's Alertmanager on loopback: a
// device gone fires an alert with its sensor, MAC, IP and model, its back
// resolves it; an IP conflict fires and its end resolves; a firing alert is
// said again while it lasts; a restart resolves what an earlier run fired.
#include <gtest/gtest.h>
#include <signal.h>

#include "loopback_port.h"
#include "notifier_fixture.h"

namespace quillan::notify {
namespace {

class Alertmanager {
 public:
  explicit Alertmanager(const test::ScratchDir& dir)
      : port_(test::FreeLoopbackPort()),
        process_(Command(dir, port_)) {
    EXPECT_TRUE(test::WaitUntil([&] { return Get("/-/ready").find("OK") != std::string::npos; },
                                seconds(60)))
        << process_.Err();
  }
  ~Alertmanager() {
    process_.Signal(SIGKILL);
    process_.Wait();
  }
  std::string Url() const { return "http://127.0.0.1:" + port_; }
  std::string Get(const std::string& path) const {
    return test::RunProcess({"/usr/bin/curl", "-s", "--max-time", "5", Url() + path}).out;
  }
  // The active alerts, as Alertmanager's API lists them.
  std::string Active() const { return Get("/api/v2/alerts?active=true&silenced=false&inhibited=false"); }

 private:
  static std::vector<std::string> Command(const test::ScratchDir& dir, const std::string& port) {
    std::ofstream(dir / "alertmanager.yml") << "route: {receiver: sink}\nreceivers: [{name: sink}]\n";
    return {"/usr/bin/prometheus-alertmanager", "--config.file", dir / "alertmanager.yml",
            "--storage.path", dir / "alertmanager", "--web.listen-address", "127.0.0.1:" + port,
            "--cluster.listen-address="};
  }
  std::string port_;
  test::ChildProcess process_;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(NotifierOnSqlite, AlertmanagerAlertsFireWhileDevicesAreGoneOrInConflictAndResolve) {
  Alertmanager am(dir_);
  const ChannelConfig channel{.name = "am", .type = "alertmanager", .url = am.Url(),
                              .resendMs = 1'000};
  auto n = Start(channel);
  ASSERT_NE(nullptr, n);
  const auto poll = [&](const std::function<bool(const std::string&)>& done) {
    return test::WaitUntil([&] {
      n->Poll();
      return done(am.Active());
    }, seconds(30));
  };
  const std::string now = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count());
  const inventory::Millis t = std::stoll(now);
  Commit({Event(1, "berlin", EventKind::kNew, t, "02:5C:B1:00:00:01", "10.0.0.1"),
          Event(2, "berlin", EventKind::kGone, t + 1, "02:5C:B1:00:00:01", "10.0.0.1"),
          Event(3, "berlin", EventKind::kIpConflict, t + 2, "02:5C:B1:00:00:02", "10.0.0.9",
                "02:5C:B1:00:00:03")});
  ASSERT_TRUE(poll([](const std::string& a) {
    return Has(a, "\"alertname\":\"QuillanDeviceGone\"") && Has(a, "\"alertname\":\"QuillanIpConflict\"");
  })) << am.Active() << Said();
  const std::string firing = am.Active();
  for (const char* label : {"\"sensor\":\"berlin\"", "\"mac\":\"02:5C:B1:00:00:01\"",
                            "\"ip\":\"10.0.0.1\"", "\"model\":\"RG73\"", "\"ip\":\"10.0.0.9\""})
    EXPECT_TRUE(Has(firing, label)) << label << " in " << firing;
  // The device's `new` fired nothing: two alerts.
  std::size_t alerts = 0;
  for (std::size_t at = 0; (at = firing.find("\"alertname\"", at)) != std::string::npos; ++at) ++alerts;
  EXPECT_EQ(2u, alerts) << firing;

  // Said again while it lasts: Alertmanager's time of the last update moves.
  const auto updated = [](const std::string& a) {
    const std::size_t at = a.find("\"updatedAt\":\"");
    return at == std::string::npos ? std::string() : a.substr(at, 40);
  };
  const std::string first = updated(firing);
  ASSERT_TRUE(poll([&](const std::string& a) { return !first.empty() && updated(a) != first; }))
      << firing;

  // A restart: its back resolves the alert that the earlier run fired,
  // although it comes with another IP.
  n.reset();
  n = Start(channel);
  ASSERT_NE(nullptr, n);
  Commit({Event(4, "berlin", EventKind::kBack, t + 3, "02:5C:B1:00:00:01", "10.0.0.5")});
  ASSERT_TRUE(poll([](const std::string& a) {
    return !Has(a, "QuillanDeviceGone") && Has(a, "QuillanIpConflict");
  })) << am.Active();
  Commit({Event(5, "berlin", EventKind::kIpConflictEnded, t + 4, "02:5C:B1:00:00:03", "10.0.0.9",
                "02:5C:B1:00:00:02")});
  ASSERT_TRUE(poll([](const std::string& a) { return a == "[]\n" || a == "[]"; })) << am.Active();
  EXPECT_EQ("", Said());
}

}  // namespace
}  // namespace quillan::notify
