// The email channel against a real SMTP server (aiosmtpd) on loopback: one
// plain-text message per roll-up, its subject saying what happened, its
// text a line per device, to every recipient; the test message.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "loopback_port.h"
#include "notifier_fixture.h"
#include "quillan_binary.h"

namespace quillan::notify {
namespace {

class SmtpReceiver {
 public:
  explicit SmtpReceiver(const std::string& log)
      : log_(log),
        process_({"/usr/bin/python3", QUILLAN_SMTP_RECEIVER, log, test::FreeLoopbackPort()}) {
    EXPECT_TRUE(process_.WaitForLines(test::ChildProcess::Stream::kOut, 1, seconds(20)))
        << process_.Err();
    port_ = process_.Out().substr(0, process_.Out().find('\n'));
  }
  ~SmtpReceiver() {
    process_.Signal(SIGKILL);
    process_.Wait();
  }
  std::string Url() const { return "smtp://127.0.0.1:" + port_; }
  std::vector<std::string> Messages() const {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::string log_;
  test::ChildProcess process_;
  std::string port_;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(NotifierOnSqlite, EmailSaysWhatHappenedInItsSubjectAndEveryDeviceInItsText) {
  SmtpReceiver smtp(dir_ / "smtp.log");
  const ChannelConfig mail{.name = "mail", .type = "email", .url = smtp.Url(),
                           .from = "quillan@example.org", .to = {"ops@example.org", "noc@example.org"},
                           .startTls = false};
  auto n = Start(mail);
  ASSERT_NE(nullptr, n);
  Commit({Event(1, "berlin", EventKind::kGone, 1'000, "02:5C:B1:00:00:01", "10.0.0.1"),
          Event(2, "berlin", EventKind::kGone, 1'001, "02:5C:B1:00:00:02", "10.0.0.2")});
  ASSERT_TRUE(test::WaitUntil([&] {
    n->Poll();
    return !smtp.Messages().empty();
  }, seconds(30))) << Said();
  n.reset();
  const std::vector<std::string> messages = smtp.Messages();
  ASSERT_EQ(1u, messages.size());
  const std::string& m = messages.front();
  EXPECT_TRUE(Has(m, "\"from\": \"quillan@example.org\"")) << m;
  EXPECT_TRUE(Has(m, "\"to\": [\"ops@example.org\", \"noc@example.org\"]")) << m;
  EXPECT_TRUE(Has(m, "Subject: quillan: 2 changes at berlin: 2 gone\\r\\n")) << m;
  EXPECT_TRUE(Has(m, "Content-Type: text/plain; charset=utf-8")) << m;
  EXPECT_TRUE(Has(m, "gone 02:5C:B1:00:00:01 RG73 10.0.0.1 on eth0 at berlin, 1970-01-01T00:00:01.000Z")) << m;
  EXPECT_TRUE(Has(m, "gone 02:5C:B1:00:00:02 RG73 10.0.0.2 on eth0 at berlin")) << m;

  // quillan notify --test through the same server.
  std::ofstream(dir_ / "notify.yml") << "channels:\n  mail: {type: email, url: \"" << smtp.Url()
                                     << "\", from: a@example.org, to: b@example.org, starttls: false}\n"
                                        "rules:\n  - channels: [mail]\n";
  const test::ProcessResult r = test::RunQuillan({"notify", "--config", dir_ / "notify.yml", "--test", "mail"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("mail: SMTP 250: accepted for 1 recipient\n", r.out);
  ASSERT_EQ(2u, smtp.Messages().size());
  EXPECT_TRUE(Has(smtp.Messages().back(), "Subject: quillan: a test")) << smtp.Messages().back();
}

}  // namespace
}  // namespace quillan::notify
