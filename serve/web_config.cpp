#include "web_config.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace quillan::serve {
namespace {

// A fault of the file at a node's line.
struct Fault {
  int line;
  std::string why;
};

[[noreturn]] void Refuse(const YAML::Node& at, const std::string& why) {
  throw Fault{at.Mark().is_null() ? 0 : at.Mark().line + 1, why};
}

// `keyNode` names the line where the value has none of its own.
std::string Text(const YAML::Node& node, const YAML::Node& keyNode, const std::string& key) {
  if (!node.IsScalar()) Refuse(node.IsNull() ? keyNode : node, "'" + key + "' needs a text");
  if (node.Scalar().empty()) Refuse(node, "'" + key + "' has no value");
  return node.Scalar();
}

bool ValidHash(const std::string& hash) {
  // $2a$, $2b$ or $2y$, a two-digit cost, and 53 characters of salt and hash.
  return hash.size() == 60 && hash[0] == '$' && hash[1] == '2' &&
         std::strchr("aby", hash[2]) != nullptr && hash[3] == '$' &&
         std::isdigit(static_cast<unsigned char>(hash[4])) &&
         std::isdigit(static_cast<unsigned char>(hash[5])) && hash[6] == '$';
}

// Each key of a mapping once: YAML forbids a key twice, which the library
// does not check.
template <typename Take>
void EachKey(const YAML::Node& map, const std::string& name, const char* twice, Take take) {
  if (!map.IsMap()) Refuse(map, "'" + name + "' takes a mapping, not a value");
  std::set<std::string> seen;
  for (const auto& entry : map) {
    const std::string key = entry.first.Scalar();
    if (!seen.insert(key).second)
      Refuse(entry.first, (*twice == '\0' ? "'" : std::string(twice) + " '") + key + "' given twice");
    take(key, entry.first, entry.second);
  }
}

void ReadTls(const YAML::Node& section, WebConfig& out) {
  EachKey(section, "tls_server_config", "", [&](const std::string& key, const YAML::Node& at,
                                                const YAML::Node& value) {
    std::string* field = key == "cert_file" ? &out.certFile
                         : key == "key_file" ? &out.keyFile
                                             : nullptr;
    if (field == nullptr) Refuse(at, "'" + key + "' is not supported in tls_server_config");
    *field = Text(value, at, key);
  });
}

void ReadUsers(const YAML::Node& section, WebConfig& out) {
  EachKey(section, "basic_auth_users", "user", [&](const std::string& key, const YAML::Node& at,
                                                   const YAML::Node& value) {
    const std::string hash = Text(value, at, key);
    if (!ValidHash(hash)) Refuse(value, "the password of '" + key + "' is not a bcrypt hash ($2y$...)");
    out.users.emplace(key, hash);
  });
}

struct Section {
  const char* name;
  void (*read)(const YAML::Node& section, WebConfig& out);
};
constexpr Section kSections[] = {
    {"tls_server_config", ReadTls},
    {"basic_auth_users", ReadUsers},
};

void Read(const YAML::Node& root, WebConfig& out) {
  if (root.IsNull()) return;
  if (!root.IsMap()) Refuse(root, "expected sections: tls_server_config, basic_auth_users");
  EachKey(root, "the file", "section", [&](const std::string& key, const YAML::Node& at,
                                           const YAML::Node& value) {
    const Section* section = nullptr;
    for (const Section& s : kSections)
      if (key == s.name) section = &s;
    if (section == nullptr) Refuse(at, "'" + key + "' is not supported");
    section->read(value, out);
  });
}

}  // namespace

bool ParseWebConfig(const std::string& text, WebConfig& out, std::string& error) {
  out = {};
  try {
    Read(YAML::Load(text), out);
  } catch (const Fault& f) {
    error = "line " + std::to_string(f.line) + ": " + f.why;
    return false;
  } catch (const YAML::Exception& e) {
    error = "line " + std::to_string(e.mark.line + 1) + ": not YAML: " + e.msg;
    return false;
  }
  if (out.certFile.empty() != out.keyFile.empty()) {
    error = "tls_server_config needs both cert_file and key_file";
    return false;
  }
  return true;
}

bool LoadWebConfig(const std::string& path, WebConfig& out, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (!ParseWebConfig(text.str(), out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace quillan::serve
