// The notifier's YAML file, read with yaml-cpp. Every key a channel type
// takes is declared once below; anything else is refused with the place it
// was written, so that a typing error never silently drops a setting.
#include "notify_config.h"

#include "sensor_health.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quillan::notify {
namespace {

using inventory::DeviceState;
using inventory::EventKind;

// A fault at a node: the caller adds the file's name.
struct Fault {
  int line;
  std::string key;
  std::string why;
};

int LineOf(const YAML::Node& node) { return node.Mark().line + 1; }

// The throw unwinds to LoadNotifyConfig, so the readers below return plain checked values and pass
// no error along. `noreturn` is what lets Flag end on a call to it without a return.
[[noreturn]] void Refuse(const YAML::Node& at, const std::string& key, const std::string& why) {
  throw Fault{LineOf(at), key, why};
}

// The scalar comes back as written, so a bare 5 is the text "5". A key with nothing after it is a
// null node and fails as "needs a text"; a quoted "" fails as "is empty".
std::string Text(const YAML::Node& node, const std::string& key) {
  if (!node.IsScalar()) Refuse(node, key, "needs a text");
  const std::string value = node.Scalar();
  if (value.empty()) Refuse(node, key, "is empty");
  return value;
}

// `to: a` and `to: [a]` give the same result. An empty list is refused because an empty set in a
// rule means "every": `sensors: []` would otherwise match all sensors.
std::vector<std::string> Texts(const YAML::Node& node, const std::string& key) {
  if (node.IsScalar()) return {Text(node, key)};
  if (!node.IsSequence() || node.size() == 0) Refuse(node, key, "needs a list of texts");
  std::vector<std::string> out;
  for (const YAML::Node& item : node) out.push_back(Text(item, key));
  return out;
}

// The four words are matched exactly, in lower case; "True" or "on" is refused rather than read as
// false.
bool Flag(const YAML::Node& node, const std::string& key) {
  const std::string value = Text(node, key);
  if (value == "true" || value == "yes") return true;
  if (value == "false" || value == "no") return false;
  Refuse(node, key, "needs true or false");
}

// Whole seconds (or a decimal fraction of them), from `least` to `most`.
std::int64_t Millis(const YAML::Node& node, const std::string& key, double least, double most) {
  const std::string value = Text(node, key);
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(value.c_str(), &end);
  // strtod alone would also take signs, exponents, hex, "inf" and "nan"; the character check shuts
  // these out. The test of `end` catches what is left, such as "1.2.3", where the number stops
  // before ".3", and a lone ".".
  if (std::strspn(value.c_str(), "0123456789.") != value.size() || *end != '\0' ||
      errno != 0 || seconds < least || seconds > most) {
    std::ostringstream range;
    range << "needs a number of seconds from " << least << " to " << most;
    Refuse(node, key, range.str());
  }
  // Anything below a millisecond is cut off, not rounded: "2.5" gives 2500 and "1.2345" gives
  // 1234.
  return static_cast<std::int64_t>(seconds * 1000);
}

int Count(const YAML::Node& node, const std::string& key, int most) {
  const std::string value = Text(node, key);
  // The length is tested first so that atoi never sees more than six digits and cannot overflow an
  // int. Leading zeros pass: "007" is 7.
  if (value.size() > 6 || std::strspn(value.c_str(), "0123456789") != value.size() ||
      std::atoi(value.c_str()) < 1 || std::atoi(value.c_str()) > most)
    Refuse(node, key, "needs a whole number from 1 to " + std::to_string(most));
  return std::atoi(value.c_str());
}

// A secret's value from `NAME_file` (the file's text without its last line
// end) or `NAME_env` (a variable of the environment).
std::string Secret(const YAML::Node& node, const std::string& key, bool fromFile) {
  const std::string source = Text(node, key);
  if (!fromFile) {
    // An empty variable counts as unset. The message names the variable and never its value.
    const char* value = std::getenv(source.c_str());
    if (value == nullptr || *value == '\0')
      Refuse(node, key, "the environment has no variable " + source);
    return value;
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) Refuse(node, key, "cannot read " + source + ": " + std::strerror(errno));
  // Trailing line ends all go, whether LF or CRLF, since editors add them and they would become
  // part of the secret: "abc\r\n" gives "abc". Spaces and inner line ends stay.
  std::string value((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  if (value.empty()) Refuse(node, key, source + " is empty");
  return value;
}

// What a key of a channel does to it. `secret`: the key is the stem of a
// `_file`/`_env` pair and is never taken as written.
struct ChannelKey {
  const char* name;
  bool secret;
  // `key` is the full path, such as "channels.NAME.url", and serves only for messages. The lambdas
  // below capture nothing, which is what lets them convert to this plain function pointer.
  void (*apply)(ChannelConfig& c, const YAML::Node& value, const std::string& key);
};

// For the three secret keys `v` is not the YAML entry but a node that ReadChannel builds around
// the value Secret has already read.
const ChannelKey kSecretKey{"secret", true, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
  c.secret = Text(v, k);
}};
const ChannelKey kTokenKey{"token", true, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
  c.token = Text(v, k);
}};
const ChannelKey kPasswordKey{"password", true, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
  c.password = Text(v, k);
}};
const ChannelKey kUsernameKey{"username", false, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
  c.username = Text(v, k);
}};
const ChannelKey kCaFileKey{"ca_file", false, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
  c.caFile = Text(v, k);
  // Opening the file here makes a wrong path stop the load, with its line number, instead of
  // showing up at a delivery. The contents are not looked at.
  if (!std::ifstream(c.caFile)) Refuse(v, k, "cannot read " + c.caFile + ": " + std::strerror(errno));
}};
// Stored unchecked, because the values allowed depend on the channel's type; ReadChannel tests
// them once all keys are read.
const ChannelKey kPriorityKey{"priority", false, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
  c.priority = Text(v, k);
}};

struct ChannelType {
  const char* type;
  const char* schemes;  // the URL's schemes, each ended by "://"
  std::vector<ChannelKey> keys;
};

// Built on the first call and kept until the program ends, so ReadChannel can hold a pointer to
// one of its rows. A new key needs an entry here, or ReadChannel refuses it as unknown.
const std::vector<ChannelType>& ChannelTypes() {
  static const std::vector<ChannelType> types = {
      {"webhook", "http:// https://", {kSecretKey, kCaFileKey}},
      {"ntfy", "http:// https://", {kTokenKey, kPriorityKey, kCaFileKey}},
      {"gotify", "http:// https://", {kTokenKey, kPriorityKey, kCaFileKey}},
      {"email", "smtp:// smtps://",
       {kUsernameKey, kPasswordKey, kCaFileKey,
        {"from", false, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
           c.from = Text(v, k);
         }},
        {"to", false, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
           c.to = Texts(v, k);
         }},
        {"starttls", false, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
           c.startTls = Flag(v, k);
         }}}},
      {"alertmanager", "http:// https://",
       {kCaFileKey,
        {"resend_seconds", false, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
          c.resendMs = Millis(v, k, 1, 86400);
        }}}},
      {"mqtt", "mqtt:// mqtts://",
       {kUsernameKey, kPasswordKey, kCaFileKey,
        {"home_assistant", false, [](ChannelConfig& c, const YAML::Node& v, const std::string& k) {
           c.homeAssistant = Flag(v, k);
         }}}},
  };
  return types;
}

std::string TypeNames() {
  std::string names;
  for (const ChannelType& t : ChannelTypes()) names += (names.empty() ? "" : ", ") + std::string(t.type);
  return names;
}

bool HasScheme(const std::string& url, const char* schemes) {
  std::istringstream words(schemes);
  std::string scheme;
  while (words >> scheme)
    if (url.compare(0, scheme.size(), scheme) == 0 && url.size() > scheme.size()) return true;
  return false;
}

// The type is settled first, since it decides which URL schemes and keys are accepted. Checks that
// involve the type's own rules or several keys wait until after the loop, because keys may stand
// in any order in the file.
ChannelConfig ReadChannel(const std::string& name, const YAML::Node& node) {
  const std::string at = "channels." + name;
  if (!node.IsMap()) Refuse(node, at, "needs keys: type, url...");
  if (!node["type"]) Refuse(node, at + ".type", "missing (" + TypeNames() + ")");
  const std::string typeName = Text(node["type"], at + ".type");
  const ChannelType* type = nullptr;
  for (const ChannelType& t : ChannelTypes())
    if (typeName == t.type) type = &t;
  if (type == nullptr)
    Refuse(node["type"], at + ".type", "unknown type '" + typeName + "' (" + TypeNames() + ")");
  ChannelConfig c;
  c.name = name;
  c.type = typeName;
  if (!node["url"]) Refuse(node, at + ".url", "missing");
  c.url = Text(node["url"], at + ".url");
  if (!HasScheme(c.url, type->schemes))
    Refuse(node["url"], at + ".url", std::string("needs a URL starting with ") + type->schemes);
  for (const auto& entry : node) {
    const std::string key = entry.first.Scalar();
    const std::string full = at + "." + key;
    if (key == "type" || key == "url") continue;
    bool known = false;
    // Every key of the type is tried in turn. `known` stays false when none matches, which turns a
    // typing error into a refusal below.
    for (const ChannelKey& k : type->keys) {
      if (!k.secret && key == k.name) {
        k.apply(c, entry.second, full);
        known = true;
      } else if (k.secret && key == k.name) {
        // The message gives the key's path and the two accepted spellings but not the value, which
        // may be a real secret.
        Refuse(entry.first, full, std::string("a secret is not written here: give ") + k.name +
                                      "_file (a file that holds it) or " + k.name +
                                      "_env (a variable)");
      } else if (k.secret && (key == std::string(k.name) + "_file" || key == std::string(k.name) + "_env")) {
        // Only "_file" and "_env" reach this point, so the last letter tells them apart: 'e' means
        // read a file, 'v' means read the environment.
        const YAML::Node value(Secret(entry.second, full, key.back() == 'e'));
        k.apply(c, value, full);
        known = true;
      }
    }
    if (!known) Refuse(entry.first, full, "unknown key for a " + typeName + " channel");
  }
  // The priority goes into a header or a JSON number as written.
  static const std::set<std::string> kNtfyPriorities = {"1", "2", "3", "4", "5", "min", "low",
                                                        "default", "high", "max", "urgent"};
  // An empty priority means the key was not given, since Text refuses an empty value; it passes
  // here.
  if (c.type == "ntfy" && !c.priority.empty() && kNtfyPriorities.count(c.priority) == 0)
    Refuse(node["priority"], at + ".priority", "needs 1 to 5, min, low, default, high, max or urgent");
  // At most two digits reach atoi: "0" and "10" pass, "11" and "100" do not.
  if (c.type == "gotify" && !c.priority.empty() &&
      (c.priority.size() > 2 || std::strspn(c.priority.c_str(), "0123456789") != c.priority.size() ||
       std::atoi(c.priority.c_str()) > 10))
    Refuse(node["priority"], at + ".priority", "needs a whole number from 0 to 10");
  // Writing home_assistant: false is refused just as leaving the key out is.
  if (c.type == "mqtt" && !c.homeAssistant)
    Refuse(node, at + ".home_assistant", "an mqtt channel speaks Home Assistant's discovery: give home_assistant: true");
  if (c.type == "email" && (c.from.empty() || c.to.empty()))
    Refuse(node, at, "an email channel needs from and to");
  return c;
}

template <typename T>
std::set<T> Words(const YAML::Node& node, const std::string& key,
                  std::optional<T> (*parse)(std::string_view), const char* known) {
  std::set<T> out;
  const std::vector<std::string> texts = Texts(node, key);
  std::size_t i = 0;
  for (const std::string& text : texts) {
    const std::optional<T> word = parse(text);
    // `i` keeps step with `texts`, as Texts yields one text per item in order, so the fault
    // carries the line of the wrong item. A single text has no items, and the node itself is
    // named.
    if (!word) Refuse(node.IsSequence() ? node[i] : node, key, "unknown value '" + text + "' (" + known + ")");
    out.insert(*word);
    ++i;
  }
  return out;
}

// Device event kinds, and sensor-WORD for a sensor's health (its state
// words as `quillan sensors` shows them).
std::set<EventKind> EventWords(const YAML::Node& node, const std::string& key,
                               std::set<std::string>& sensorStates) {
  std::string known = "new, ip-changed, moved, back, gone, ip-conflict, ip-conflict-ended, "
                      "flapping, flapping-ended";
  // The sensor words come from the inventory's own table, so the message lists the same words that
  // the loop below accepts.
  for (const inventory::SensorStatusWord& w : inventory::SensorStatusWords())
    known += std::string(", sensor-") + w.word;
  std::set<EventKind> out;
  const std::vector<std::string> texts = Texts(node, key);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    bool found = false;
    if (const auto kind = inventory::EventKindFromName(text)) {
      out.insert(*kind);
      found = true;
    }
    for (const inventory::SensorStatusWord& w : inventory::SensorStatusWords()) {
      if (text == std::string("sensor-") + w.word) {
        sensorStates.insert(w.word);
        found = true;
      }
    }
    if (!found) Refuse(node.IsSequence() ? node[i] : node, key, "unknown value '" + text + "' (" + known + ")");
  }
  return out;
}

// Needs the complete channel map, as each channel named by the rule must be in it. `index` counts
// from 0: the first rule is reported as rules[0].
RuleConfig ReadRule(std::size_t index, const YAML::Node& node,
                    const std::map<std::string, ChannelConfig>& channels) {
  const std::string at = "rules[" + std::to_string(index) + "]";
  if (!node.IsMap()) Refuse(node, at, "needs keys: events, channels...");
  RuleConfig rule;
  for (const auto& entry : node) {
    const std::string key = entry.first.Scalar();
    const std::string full = at + "." + key;
    const YAML::Node& v = entry.second;
    if (key == "events") {
      // `events: [sensor-silent]` leaves `rule.events` empty. This flag separates that from a rule
      // without the key, which stands for every device event.
      rule.eventsGiven = true;
      rule.events = EventWords(v, full, rule.sensorStates);
    } else if (key == "states") {
      rule.states = Words<DeviceState>(v, full, inventory::DeviceStateFromName,
                                       "online, gone, conflict, flapping");
    } else if (key == "sensors" || key == "models") {
      const std::vector<std::string> texts = Texts(v, full);
      (key == "sensors" ? rule.sensors : rule.models) = {texts.begin(), texts.end()};
    } else if (key == "channels") {
      rule.channels = Texts(v, full);
      for (std::size_t i = 0; i < rule.channels.size(); ++i)
        if (channels.count(rule.channels[i]) == 0)
          Refuse(v.IsSequence() ? v[i] : v, full, "no channel named '" + rule.channels[i] + "'");
    } else {
      Refuse(entry.first, full, "unknown key of a rule (events, sensors, models, states, channels)");
    }
  }
  // Texts never returns an empty list, so empty here means that the key is absent.
  if (rule.channels.empty()) Refuse(node, at + ".channels", "missing");
  return rule;
}

// Keys not given keep the defaults of DeliveryPace. A rollup of 0 is allowed, but a retry wait
// must be at least 0.01 seconds, which is 10 ms.
DeliveryPace ReadPace(const YAML::Node& node) {
  DeliveryPace pace;
  if (!node.IsMap()) Refuse(node, "delivery", "needs keys");
  for (const auto& entry : node) {
    const std::string key = entry.first.Scalar();
    const std::string full = "delivery." + key;
    if (key == "rollup_seconds") pace.rollupMs = Millis(entry.second, full, 0, 3600);
    else if (key == "attempts") pace.attempts = Count(entry.second, full, 1000);
    else if (key == "first_retry_seconds") pace.firstRetryMs = Millis(entry.second, full, 0.01, 86400);
    else if (key == "max_retry_seconds") pace.longestRetryMs = Millis(entry.second, full, 0.01, 86400);
    else
      Refuse(entry.first, full,
             "unknown key (rollup_seconds, attempts, first_retry_seconds, max_retry_seconds)");
  }
  // Compared after the loop, with defaults filled in: first_retry_seconds: 900 on its own is
  // refused, because 900000 ms is above the default longest wait of 600000 ms.
  if (pace.longestRetryMs < pace.firstRetryMs)
    Refuse(node, "delivery.max_retry_seconds", "is below first_retry_seconds");
  return pace;
}

void Read(const YAML::Node& root, NotifyConfig& out) {
  if (!root.IsMap()) Refuse(root, "channels", "the file needs channels and rules");
  for (const auto& entry : root) {
    const std::string key = entry.first.Scalar();
    if (key != "channels" && key != "rules" && key != "delivery")
      Refuse(entry.first, key, "unknown key (channels, rules, delivery)");
  }
  const YAML::Node channels = root["channels"];
  // An absent key has no place in the file to point at, so the fault takes the root's line
  // instead.
  if (!channels || !channels.IsMap() || channels.size() == 0)
    Refuse(channels ? channels : root, "channels", "needs at least one channel");
  for (const auto& entry : channels) {
    const std::string name = entry.first.Scalar();
    out.channels[name] = ReadChannel(name, entry.second);
  }
  const YAML::Node rules = root["rules"];
  if (!rules || !rules.IsSequence() || rules.size() == 0)
    Refuse(rules ? rules : root, "rules", "needs a list of at least one rule");
  // Rules come after the channels whatever their order in the file, because ReadRule looks names
  // up in `out.channels`.
  for (std::size_t i = 0; i < rules.size(); ++i) out.rules.push_back(ReadRule(i, rules[i], out.channels));
  if (root["delivery"]) out.pace = ReadPace(root["delivery"]);
}

}  // namespace

// `out` is reset first and then filled as reading goes on, so after a false return it may hold
// part of a configuration; use it only on true.
bool LoadNotifyConfig(const std::string& path, NotifyConfig& out, std::string& error) {
  out = NotifyConfig{};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  try {
    // An empty file loads as a null node, not a map, and Read refuses it rather than returning a
    // configuration with no channels.
    Read(YAML::Load(in), out);
    return true;
  } catch (const Fault& f) {
    error = path + ":" + std::to_string(f.line) + ": " + f.key + ": " + f.why;
  } catch (const YAML::Exception& e) {
    error = path + ":" + std::to_string(e.mark.line + 1) + ": not YAML: " + e.msg;
  }
  return false;
}

// Kinds without a case here, such as an ended conflict, leave the device online. A kind added
// later does the same until it gets its own case.
DeviceState StateAfter(EventKind kind) {
  switch (kind) {
    case EventKind::kGone: return DeviceState::kGone;
    case EventKind::kIpConflict: return DeviceState::kConflict;
    case EventKind::kFlapping: return DeviceState::kFlapping;
    default: return DeviceState::kOnline;
  }
}

}  // namespace quillan::notify
