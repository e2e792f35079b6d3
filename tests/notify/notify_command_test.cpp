// `quillan notify` as a user runs it: wrong usage is status 2, a fault of
// the file or the inventory status 1 naming it, and --test prints what the
// channel answered, with status 1 when it refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quillan_binary.h"
#include "scratch_dir.h"
#include "webhook_log.h"

namespace quillan::test {
namespace {

TEST(NotifyCommand, UsageFaultsAndTheTestMessage) {
  const ScratchDir dir("notify-command");
  std::ofstream(dir / "hook.key") << "k\n";
  WebhookReceiver receiver(dir / "hook.log", 1, dir / "hook.key");
  std::ofstream(dir / "notify.yml") << "channels:\n  hook: {type: webhook, url: \"" << receiver.Url()
                                    << "\", secret_file: " << (dir / "hook.key")
                                    << "}\nrules:\n  - channels: [hook]\n";
  std::ofstream(dir / "bad.yml") << "channels:\n  hook: {type: webhook, url: \"http://h/\", token: x}\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // err: its start
  } cases[] = {
      {{"notify"}, 2, "", "quillan: notify needs --config FILE; "},
      {{"notify", "--config"}, 2, "", "quillan: option '--config' needs an argument"},
      {{"notify", "--config", dir / "bad.yml"}, 1, "",
       "quillan: " + (dir / "bad.yml") + ":2: channels.hook.token: unknown key for a webhook channel"},
      {{"notify", "--config", dir / "notify.yml", "--db", dir / "none.db"}, 1, "",
       "quillan: " + (dir / "none.db") + ": "},
      {{"notify", "--config", dir / "notify.yml", "--test", "phone"}, 1, "",
       "quillan: the configuration has no channel phone"},
      // The receiver refuses its first request, then takes the next.
      {{"notify", "--config", dir / "notify.yml", "--test", "hook"}, 1, "hook: HTTP 503: no\n", ""},
      {{"notify", "--config", dir / "notify.yml", "--test", "hook"}, 0, "hook: HTTP 200: ok\n", ""},
  };
  for (const auto& c : cases) {
    const ProcessResult r = RunQuillan(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(c.status, r.exitCode) << r.err;
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(0u, r.err.find(c.err)) << r.err;
  }
  const auto log = receiver.Requests();
  ASSERT_EQ(2u, log.size());
  EXPECT_TRUE(log[1].signedOk);
  EXPECT_NE(std::string::npos, log[1].body.find(R"(\"test\":true)")) << log[1].body;
  // A mistyped inventory is not made.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));
}

}  // namespace
}  // namespace quillan::test
