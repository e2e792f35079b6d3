// ntfy and Gotify in their HTTP forms, received by the tests' own receiver
// on loopback: title, message, priority and tags, the token in its header.
#include <gtest/gtest.h>

#include "notifier_fixture.h"

namespace quillan::notify {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(NotifierOnSqlite, NtfyAndGotifyGetATitleAMessageAPriorityAndTheToken) {
  const struct {
    const char* type;
    std::vector<std::string> expected;  // parts of the receiver's log line
  } cases[] = {
      {"ntfy",
       {"\"path\": \"/hook\"", "\"Title\": \"gone: RG73 02:5C:B1:00:00:01 at berlin\"",
        "\"Priority\": \"high\"", "\"Tags\": \"quillan,gone\"",
        "\"Authorization\": \"Bearer tk-1\"",
        "\"body\": \"gone 02:5C:B1:00:00:01 RG73 10.0.0.1 on eth0 at berlin, "
        "1970-01-01T00:00:01.000Z\\n\""}},
      {"gotify",
       {"\"path\": \"/hook/message\"", "\"X-Gotify-Key\": \"tk-1\"",
        R"("body": "{\"title\":\"gone: RG73 02:5C:B1:00:00:01 at berlin\",\"message\":\"gone 02:5C:B1:00:00:01 RG73 10.0.0.1 on eth0 at berlin, 1970-01-01T00:00:01.000Z\\u000a\",\"priority\":8}")"}},
  };
  std::int64_t sequence = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    test::WebhookReceiver receiver(dir_ / (std::string(c.type) + ".log"), 0, dir_ / "hook.key");
    auto n = Start(ChannelConfig{.name = c.type, .type = c.type, .url = receiver.Url(), .token = "tk-1"});
    ASSERT_NE(nullptr, n);
    Commit({Event(++sequence, "berlin", EventKind::kGone, 1'000, "02:5C:B1:00:00:01", "10.0.0.1")});
    ASSERT_TRUE(test::WaitUntil([&] {
      n->Poll();
      return !receiver.Requests().empty();
    }, seconds(30))) << Said();
    n.reset();
    std::ifstream in(dir_ / (std::string(c.type) + ".log"));
    std::string line;
    std::getline(in, line);
    for (const std::string& part : c.expected) EXPECT_TRUE(Has(line, part)) << part << "\n in " << line;
  }
}

}  // namespace
}  // namespace quillan::notify
