// The notifier's configuration: faults named by file, line and key; secrets
// only from files or the environment; rules, the once-said matters and the
// pause between attempts on plain values.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "body_signature.h"
#include "channel_worker.h"
#include "event_routing.h"
#include "notify_config.h"
#include "scratch_dir.h"

namespace quillan::notify {
namespace {

using inventory::EventKind;
using inventory::EventRow;

// Checks the notifier's configuration and its decision rules on plain values, without starting a
// notifier or a channel. The configuration tests write YAML into a scratch directory, load it with
// LoadNotifyConfig and compare the error text or the resulting fields. The routing tests hand
// rules, built in code or loaded from a file, to ChannelsFor together with events or sensor
// notices, and step OpenMatters through a sequence of events. The last two tests call the retry
// pause and the body signature directly. Files are rewritten under the same name, so each load has
// to come before the next write.
std::string Write(const test::ScratchDir& dir, const std::string& name, const std::string& text) {
  // The temporary stream truncates an existing file and closes at the end of the statement, so the
  // content is on disk before the path is returned.
  std::ofstream(dir / name) << text;
  return dir / name;
}

constexpr char kRule[] = "rules:\n  - channels: [hook]\n";

TEST(NotifyConfig, FaultsNameTheFileTheLineAndTheKey) {
  const test::ScratchDir dir("notify-config");
  const struct {
    const char* yaml;
    const char* error;  // after "PATH:"
  } cases[] = {
      {"channels:\n  hook: {type: webhook, url: \"http://h/\", secret: abc}\n", 
       "2: channels.hook.secret: a secret is not written here: give secret_file"},
      {"channels:\n  hook: {type: pager, url: \"http://h/\"}\n",
       "2: channels.hook.type: unknown type 'pager' (webhook, ntfy, gotify, email, alertmanager, mqtt)"},
      {"channels:\n  hook: {type: webhook, url: \"ftp://h/\"}\n",
       "2: channels.hook.url: needs a URL starting with http:// https://"},
      {"channels:\n  hook:\n    type: webhook\n    url: \"http://h/\"\n    colour: red\n",
       "5: channels.hook.colour: unknown key for a webhook channel"},
      {"channels:\n  hook: {type: webhook}\n", "2: channels.hook.url: missing"},
      {"channels:\n  hook: {type: webhook, url: \"http://h/\"}\nrules:\n  - channels: [hook, pager]\n",
       "4: rules[0].channels: no channel named 'pager'"},
      {"channels:\n  hook: {type: webhook, url: \"http://h/\"}\nrules:\n  - events: [new, went]\n"
       "    channels: [hook]\n",
       "4: rules[0].events: unknown value 'went'"},
      {"channels:\n  hook: {type: webhook, url: \"http://h/\"}\nrules:\n  - events: [new]\n",
       "4: rules[0].channels: missing"},
      {"channels:\n  hook: {type: webhook, url: \"http://h/\"}\nrules: []\n",
       "3: rules: needs a list of at least one rule"},
      {"channels:\n  hook: {type: webhook, url: \"http://h/\"}\nrule:\n  - channels: [hook]\n",
       "3: rule: unknown key (channels, rules, delivery)"},
      {"channels:\n  hook: {type: webhook, url: \"http://h/\", secret_file: /nonexistent/key}\n",
       "2: channels.hook.secret_file: cannot read /nonexistent/key: No such file or directory"},
      {"channels:\n  hook: {type: webhook, url: \"http://h/\", secret_env: QUILLAN_TEST_UNSET}\n",
       "2: channels.hook.secret_env: the environment has no variable QUILLAN_TEST_UNSET"},
      {"channels:\n  am: {type: alertmanager, url: \"https://h/\", ca_file: /nonexistent/ca.pem}\n",
       "2: channels.am.ca_file: cannot read /nonexistent/ca.pem: No such file or directory"},
      {"channels:\n  m: {type: email, url: \"smtp://h\", to: [a@b]}\n",
       "2: channels.m: an email channel needs from and to"},
      {"channels:\n  hook: {type: webhook, url: \"http://h/\"}\nrules:\n  - channels: [hook]\n"
       "delivery:\n  rollup_seconds: -1\n",
       "6: delivery.rollup_seconds: needs a number of seconds from 0 to 3600"},
      {"channels:\n  g: {type: gotify, url: \"http://h/\", priority: \"8,\\\"x\\\":1\"}\n",
       "2: channels.g.priority: needs a whole number from 0 to 10"},
      {"channels:\n  n: {type: ntfy, url: \"http://h/\", priority: loud}\n",
       "2: channels.n.priority: needs 1 to 5, min, low, default, high, max or urgent"},
      {"channels:\n  ha: {type: mqtt, url: \"mqtt://broker\"}\n",
       "2: channels.ha.home_assistant: an mqtt channel speaks Home Assistant's discovery"},
      {"channels: [\n", "2: not YAML"},
  };
  for (const auto& c : cases) {
    const std::string path = Write(dir, "notify.yml", c.yaml);
    NotifyConfig config;
    std::string error;
    EXPECT_FALSE(LoadNotifyConfig(path, config, error)) << c.yaml;
    // Position 0 makes this a prefix check: path, line and key must match exactly, while the
    // message may go on after the expected part.
    EXPECT_EQ(0u, error.find(path + ":" + c.error)) << error;
  }
  NotifyConfig config;
  std::string error;
  // A file that cannot be opened has no line to name, so the message goes straight from the path
  // to the reason, and it is compared whole.
  EXPECT_FALSE(LoadNotifyConfig(dir / "missing.yml", config, error));
  // The reason is part of the string joined to the directory, which gives the same text as the
  // path followed by a colon and the reason.
  EXPECT_EQ(dir / "missing.yml: No such file or directory", error);
}

TEST(NotifyConfig, SecretsComeFromAFileOrTheEnvironmentAndTheWholeShapeIsRead) {
  const test::ScratchDir dir("notify-secrets");
  // The file ends in a line end that must not become part of the secret, as the comparison after
  // the load shows.
  Write(dir, "hook.key", "s3cret-from-file\n");
  ::setenv("QUILLAN_TEST_NTFY_TOKEN", "tk-from-env", 1);
  const std::string path = Write(dir, "notify.yml",
      "channels:\n"
      "  hook:  {type: webhook, url: \"https://hooks.example.org/quillan\", secret_file: " +
          (dir / "hook.key") + "}\n"
      "  phone: {type: ntfy, url: \"https://ntfy.example.org/fleet\", token_env: QUILLAN_TEST_NTFY_TOKEN}\n"
      "  mail:  {type: email, url: \"smtps://smtp.example.org\", from: \"quillan@example.org\", to: [\"ops@example.org\"]}\n"
      "  am:    {type: alertmanager, url: \"http://alertmanager:9093\"}\n"
      "  ha:    {type: mqtt, url: \"mqtt://broker:1883\", home_assistant: true}\n"
      "rules:\n"
      "  - events: [new, gone, back, ip-conflict, ip-conflict-ended]\n"
      "    sensors: [berlin]\n"
      "    channels: [hook, phone, mail, am, ha]\n"
      "delivery: {rollup_seconds: 0.5, attempts: 3, first_retry_seconds: 1, max_retry_seconds: 8}\n");
  NotifyConfig config;
  std::string error;
  ASSERT_TRUE(LoadNotifyConfig(path, config, error)) << error;
  ::unsetenv("QUILLAN_TEST_NTFY_TOKEN");
  // The index operator adds an empty entry for a name that was not loaded, so a lost channel shows
  // up as a failed comparison and not as a crash.
  EXPECT_EQ("s3cret-from-file", config.channels["hook"].secret);
  // The variable has been unset by now, so the token must have been taken during the load.
  EXPECT_EQ("tk-from-env", config.channels["phone"].token);
  EXPECT_EQ(std::vector<std::string>{"ops@example.org"}, config.channels["mail"].to);
  EXPECT_TRUE(config.channels["ha"].homeAssistant);
  ASSERT_EQ(1u, config.rules.size());
  EXPECT_EQ(5u, config.rules[0].events.size());
  EXPECT_EQ(std::set<std::string>{"berlin"}, config.rules[0].sensors);
  // Seconds in the file become whole milliseconds: 0.5 gives 500, and the longest pause of 8 gives
  // 8000.
  EXPECT_EQ(500, config.pace.rollupMs);
  EXPECT_EQ(3, config.pace.attempts);
  EXPECT_EQ(8000, config.pace.longestRetryMs);
}

// Sets only what routing and the open matters are tested on; sequence, time and adapter keep their
// defaults. The default model is the one that the second routing rule asks for.
EventRow Event(EventKind kind, const char* sensor, const char* mac, const char* ip,
               const char* model = "RG73") {
  EventRow e;
  e.kind = kind;
  e.sensor = sensor;
  e.mac = mac;
  e.ip = ip;
  e.model = model;
  return e;
}

TEST(NotifyRouting, EachRuleAddsItsChannelsWhenEveryOneOfItsFiltersMatches) {
  std::vector<RuleConfig> rules(3);
  // These rules do not pass through the loader, so the flag that goes with a list of events is set
  // by hand. The other two rules leave it unset and are narrowed by their other filters alone.
  rules[0].eventsGiven = true;
  rules[0].events = {EventKind::kGone, EventKind::kBack};
  rules[0].channels = {"phone"};
  rules[1].sensors = {"berlin"};
  rules[1].models = {"RG73"};
  rules[1].channels = {"hook", "phone"};
  // Filters on the device state that an event stands for: kIpConflict matches, while
  // kIpConflictEnded does not, although the rule names no events.
  rules[2].states = {inventory::DeviceState::kConflict};
  rules[2].channels = {"am"};
  // Channels come in the order in which the rules add them, each once. A kGone at berlin gets
  // phone from the first rule and hook from the second, whose own phone is not repeated. A kNew
  // there matches only the second rule and keeps that rule's order, hook before phone. Model VB700
  // fails the second rule's model filter, so nothing is left.
  const struct {
    EventRow event;
    std::vector<std::string> channels;
  } cases[] = {
      {Event(EventKind::kGone, "paris", "02:5C:B1:00:00:01", "10.0.0.1"), {"phone"}},
      {Event(EventKind::kGone, "berlin", "02:5C:B1:00:00:01", "10.0.0.1"), {"phone", "hook"}},
      {Event(EventKind::kNew, "berlin", "02:5C:B1:00:00:01", "10.0.0.1", "VB700"), {}},
      {Event(EventKind::kNew, "berlin", "02:5C:B1:00:00:01", "10.0.0.1"), {"hook", "phone"}},
      {Event(EventKind::kIpConflict, "paris", "02:5C:B1:00:00:01", "10.0.0.1"), {"am"}},
      {Event(EventKind::kIpConflictEnded, "paris", "02:5C:B1:00:00:01", "10.0.0.1"), {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.channels, ChannelsFor(c.event, rules))
        << inventory::EventKindName(c.event.kind) << " at " << c.event.sensor;
}

// The first rule has no events key, which takes every device event but no health change. Health
// must be named, and the file's sensor- prefix is absent from the state in a notice: sensor-silent
// matches silent.
TEST(NotifyRouting, SensorHealthGoesOnlyWhereARuleNamesIt) {
  const test::ScratchDir dir("notify-health");
  const std::string path = Write(dir, "notify.yml",
      "channels:\n"
      "  hook: {type: webhook, url: \"http://h/\"}\n"
      "  phone: {type: ntfy, url: \"http://h/\"}\n"
      "  pager: {type: ntfy, url: \"http://h/\"}\n"
      "rules:\n"
      "  - channels: [hook]\n"
      "  - events: [sensor-silent, sensor-no-carrier, sensor-listening]\n"
      "    channels: [phone]\n"
      "  - events: [gone, sensor-adapter-lost]\n"
      "    sensors: [paris]\n"
      "    channels: [pager]\n");
  NotifyConfig config;
  std::string error;
  ASSERT_TRUE(LoadNotifyConfig(path, config, error)) << error;
  // Of the three rules only the last names adapter-lost, and it is limited to paris, so the same
  // change at berlin goes nowhere. The return to listening at paris goes to phone, whose rule has
  // no sensor filter.
  const struct {
    SensorNotice notice;
    std::vector<std::string> channels;
  } notices[] = {
      {{"berlin", "silent", "listening", 0}, {"phone"}},
      {{"berlin", "adapter-lost", "listening", 0}, {}},
      {{"paris", "adapter-lost", "listening", 0}, {"pager"}},
      {{"paris", "listening", "adapter-lost", 0}, {"phone"}},
  };
  for (const auto& c : notices) EXPECT_EQ(c.channels, ChannelsFor(c.notice, config.rules)) << c.notice.sensor << " " << c.notice.state;
  // A rule that names only health takes no device event.
  EXPECT_EQ(std::vector<std::string>{"hook"},
            ChannelsFor(Event(EventKind::kNew, "paris", "02:5C:B1:00:00:01", "10.0.0.1"), config.rules));
  // The pager rule mixes a device event with a health state, and each part works on its own: kGone
  // at paris reaches pager as well as hook.
  EXPECT_EQ((std::vector<std::string>{"hook", "pager"}),
            ChannelsFor(Event(EventKind::kGone, "paris", "02:5C:B1:00:00:01", "10.0.0.1"), config.rules));
  // Overwrites the file behind the same path, so the next load sees only this rule.
  Write(dir, "notify.yml", "channels:\n  hook: {type: webhook, url: \"http://h/\"}\nrules:\n"
                           "  - events: [sensor-sleepy]\n    channels: [hook]\n");
  EXPECT_FALSE(LoadNotifyConfig(path, config, error));
  EXPECT_NE(std::string::npos, error.find(":4: rules[0].events: unknown value 'sensor-sleepy'")) << error;
}

TEST(NotifyRouting, AConflictOrFlappingIsSaidOnceWhileItLasts) {
  // A matter is a kind, a sensor and a subject: the address for a conflict, the MAC for flapping.
  // This one counts as open from the start.
  OpenMatters open({{"ip-conflict", "berlin", "10.0.0.9"}});  // recorded by an earlier run
  const struct {
    EventRow event;
    bool admitted;
  } steps[] = {
      {Event(EventKind::kIpConflict, "berlin", "02:5C:B1:00:00:03", "10.0.0.9"), false},
      {Event(EventKind::kIpConflict, "paris", "02:5C:B1:00:00:03", "10.0.0.9"), true},
      {Event(EventKind::kIpConflict, "paris", "02:5C:B1:00:00:04", "10.0.0.9"), false},
      {Event(EventKind::kIpConflictEnded, "berlin", "02:5C:B1:00:00:03", "10.0.0.9"), true},
      {Event(EventKind::kIpConflict, "berlin", "02:5C:B1:00:00:05", "10.0.0.9"), true},
      {Event(EventKind::kFlapping, "berlin", "02:5C:B1:00:00:06", "10.0.0.6"), true},
      {Event(EventKind::kFlapping, "berlin", "02:5C:B1:00:00:06", "10.0.0.7"), false},
      {Event(EventKind::kFlappingEnded, "berlin", "02:5C:B1:00:00:06", "10.0.0.7"), true},
      {Event(EventKind::kFlapping, "berlin", "02:5C:B1:00:00:06", "10.0.0.6"), true},
      {Event(EventKind::kGone, "berlin", "02:5C:B1:00:00:06", "10.0.0.6"), true},
  };
  // One flush collects the changes of all steps, which is what makes their order checkable
  // afterwards.
  Flush flush;
  for (const auto& s : steps)
    EXPECT_EQ(s.admitted, open.Admit(s.event, flush))
        << inventory::EventKindName(s.event.kind) << " " << s.event.mac << " at " << s.event.sensor;
  // What the flush records, in order, is what a restart finds open.
  const std::vector<std::pair<OpenMatter, bool>> recorded = {
      {{"ip-conflict", "paris", "10.0.0.9"}, true},
      {{"ip-conflict", "berlin", "10.0.0.9"}, false},
      {{"ip-conflict", "berlin", "10.0.0.9"}, true},
      {{"flapping", "berlin", "02:5C:B1:00:00:06"}, true},
      {{"flapping", "berlin", "02:5C:B1:00:00:06"}, false},
      {{"flapping", "berlin", "02:5C:B1:00:00:06"}, true},
  };
  // Ten steps leave six records: the three refused events and kGone write none. True stands for
  // opened and false for ended. Order counts, because berlin's conflict is ended and then opened
  // again; the other way round it would be left closed.
  EXPECT_EQ(recorded, flush.matters);
}

TEST(NotifyPace, PausesDoubleFromTheFirstUpToTheLongest) {
  const DeliveryPace pace{.firstRetryMs = 2'000, .longestRetryMs = 30'000};
  // The pause is the first one doubled for each further attempt. The fifth would be 32'000 and is
  // cut to 30'000. At attempt 60, plain doubling would exceed 64 bits, so the case also shows that
  // the limit holds for large counts.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {1, 2'000}, {2, 4'000}, {3, 8'000}, {4, 16'000}, {5, 30'000}, {60, 30'000}};
  for (const auto& [attempts, pause] : cases) EXPECT_EQ(pause, RetryPauseMs(pace, attempts)) << attempts;
}

// The key is the first argument and the body the second; a known answer would expose a swap. The
// sha256= prefix belongs to the returned value.
TEST(NotifySignature, IsTheHmacSha256OfTheBodyInHex) {
  // RFC 4231, test case 2.
  EXPECT_EQ("sha256=5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
            BodySignature("Jefe", "what do ya want for nothing?"));
}

}  // namespace
}  // namespace quillan::notify
