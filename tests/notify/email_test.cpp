// The email channel against a real SMTP server (aiosmtpd) on loopback: one
// plain-text message per roll-up, its subject saying what happened, its
// text a line per device, to every recipient; the test message.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "loopback_certificate.h"
#include "loopback_port.h"
#include "notifier_fixture.h"
#include "quillan_binary.h"

namespace quillan::notify {
namespace {

// Runs the email channel against a mail receiver in a child process and reads back what that
// receiver logged. SmtpReceiver starts the Python script with a log path and a port, learns from
// its first output line where it listens, and then reads the log as one line per message. The
// first test feeds events through a notifier and then runs the command's test message into the
// same log, so its counts add up across both. The second runs only the command, once per pairing
// of server mode and trust, with a new receiver and an emptied log each time.
class SmtpReceiver {
 public:
  // `tls`: none, or the mode, certificate and key (smtp_receiver.py's).
  explicit SmtpReceiver(const std::string& log, std::vector<std::string> tls = {})
      : log_(log), process_(Command(log, std::move(tls))) {
    // Blocks until the child has printed a line, since that line carries the port. A timeout is
    // recorded with EXPECT because gtest's ASSERT macros return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(process_.WaitForLines(test::ChildProcess::Stream::kOut, 1, seconds(20)))
        << process_.Err();
    port_ = process_.Out().substr(0, process_.Out().find('\n'));
  }
  // SIGKILL cannot be caught or ignored, so the Wait does not depend on the script shutting itself
  // down.
  ~SmtpReceiver() {
    process_.Signal(SIGKILL);
    process_.Wait();
  }
  std::string Url(const char* scheme = "smtp") const {
    return std::string(scheme) + "://127.0.0.1:" + port_;
  }
  // Opens the log afresh on each call, so a polling loop sees messages as they arrive. A log that
  // does not exist yet gives an empty list, the same as no messages.
  std::vector<std::string> Messages() const {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  // Static because it runs in the initializer list, before the object is complete. The script gets
  // the log, the port and then, if given, the mode, certificate and key.
  static std::vector<std::string> Command(const std::string& log, std::vector<std::string> tls) {
    std::vector<std::string> argv = {"/usr/bin/python3", QUILLAN_SMTP_RECEIVER, log,
                                     test::FreeLoopbackPort()};
    argv.insert(argv.end(), tls.begin(), tls.end());
    return argv;
  }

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
  // Both events go in with one commit and fall inside the fixture's 200 ms roll-up, so they must
  // come out as a single message.
  Commit({Event(1, "berlin", EventKind::kGone, 1'000, "02:5C:B1:00:00:01", "10.0.0.1"),
          Event(2, "berlin", EventKind::kGone, 1'001, "02:5C:B1:00:00:02", "10.0.0.2")});
  ASSERT_TRUE(test::WaitUntil([&] {
    n->Poll();
    return !smtp.Messages().empty();
  }, seconds(30))) << Said();
  // The notifier is ended before the log is read for the count, so it cannot add a message after
  // the check.
  n.reset();
  const std::vector<std::string> messages = smtp.Messages();
  ASSERT_EQ(1u, messages.size());
  const std::string& m = messages.front();
  EXPECT_TRUE(Has(m, "\"from\": \"quillan@example.org\"")) << m;
  EXPECT_TRUE(Has(m, "\"to\": [\"ops@example.org\", \"noc@example.org\"]")) << m;
  // The doubled backslashes match escape sequences written out in the log, not real line ends.
  // Matching them also proves that nothing follows the counts in the subject.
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
  // One message from the roll-up plus one from the command makes two.
  ASSERT_EQ(2u, smtp.Messages().size());
  EXPECT_TRUE(Has(smtp.Messages().back(), "Subject: quillan: a test")) << smtp.Messages().back();
}

// A mail server of the site's own CA: with `ca_file` naming it the message
// goes over TLS (STARTTLS, or smtps); without it the server is not trusted,
// and a server that offers no STARTTLS is not sent to in the clear.
TEST_F(NotifierOnSqlite, EmailGoesOverTlsToAServerTheChannelTrustsAndNowhereElse) {
  const auto [cert, key] = test::MakeLoopbackCertificate(dir_);
  struct Case {
    const char* server;  // smtp_receiver.py's mode
    const char* scheme;
    bool trusted;        // ca_file names the server's certificate
    bool sent;
  };
  // The third and fourth cases differ from the first two only in trust. The last one is trusted,
  // so what stops it is the missing STARTTLS alone.
  const Case cases[] = {
      {"starttls", "smtp", true, true},
      {"tls", "smtps", true, true},
      {"starttls", "smtp", false, false},
      {"tls", "smtps", false, false},
      {"plain", "smtp", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + c.scheme + (c.trusted ? " trusted" : ""));
    const std::string log = dir_ / (std::string("smtp-") + c.server + ".log");
    // Both starttls cases use smtp-starttls.log, and so do the two tls cases with theirs. Without
    // the removal, the message of the trusted run would still be there when the untrusted run
    // expects none.
    std::filesystem::remove(log);
    SmtpReceiver smtp(log, std::string(c.server) == "plain"
                               ? std::vector<std::string>{}
                               : std::vector<std::string>{c.server, cert, key});
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it. No starttls key is written, which leaves the channel at its default.
    std::ofstream(dir_ / "notify.yml")
        << "channels:\n  mail: {type: email, url: \"" << smtp.Url(c.scheme)
        << "\", from: a@example.org, to: b@example.org"
        << (c.trusted ? ", ca_file: " + cert : std::string()) << "}\nrules:\n  - channels: [mail]\n";
    const test::ProcessResult r =
        test::RunQuillan({"notify", "--config", dir_ / "notify.yml", "--test", "mail"});
    EXPECT_EQ(c.sent ? 0 : 1, r.exitCode) << r.out << r.err;
    if (!c.sent) {
      EXPECT_EQ(0u, r.out.find("mail: not sent: ")) << r.out;
      EXPECT_TRUE(smtp.Messages().empty());
      continue;
    }
    EXPECT_EQ("mail: SMTP 250: accepted for 1 recipient\n", r.out);
    ASSERT_EQ(1u, smtp.Messages().size());
    // The flag is read from the receiver's log, so it shows what the server saw and not what the
    // client claims.
    EXPECT_TRUE(Has(smtp.Messages()[0], "\"tls\": true")) << smtp.Messages()[0];
  }
}

}  // namespace
}  // namespace quillan::notify
