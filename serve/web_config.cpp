#include "web_config.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quillan::serve {
namespace {

std::string Trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const auto end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

// A scalar: plain (up to a " #" comment), or in single or double quotes
// with nothing after them but a comment. Escapes in double quotes are not
// taken: a hash or a path needs none.
bool Scalar(const std::string& raw, std::string& out, std::string& fault) {
  const std::string text = Trim(raw);
  if (text.empty()) {
    out.clear();
    return true;
  }
  if (text[0] == '\'' || text[0] == '"') {
    const auto close = text.find(text[0], 1);
    if (close == std::string::npos) {
      fault = "a quote is not closed";
      return false;
    }
    const std::string rest = Trim(text.substr(close + 1));
    if (!rest.empty() && rest[0] != '#') {
      fault = "text after the closing quote";
      return false;
    }
    out = text.substr(1, close - 1);
    if (text[0] == '"' && out.find('\\') != std::string::npos) {
      fault = "escapes in double quotes are not supported; use single quotes";
      return false;
    }
    return true;
  }
  if (std::strchr("[{&*!|>%@`", text[0]) != nullptr) {
    fault = "only plain or quoted values are supported";
    return false;
  }
  const auto comment = text.find(" #");
  out = Trim(comment == std::string::npos ? text : text.substr(0, comment));
  return true;
}

enum class Section { kNone, kTls, kUsers };

struct SectionName {
  const char* name;
  Section section;
};
constexpr SectionName kSections[] = {
    {"tls_server_config", Section::kTls},
    {"basic_auth_users", Section::kUsers},
};

bool ValidHash(const std::string& hash) {
  // $2a$, $2b$ or $2y$, a two-digit cost, and 53 characters of salt and hash.
  return hash.size() == 60 && hash[0] == '$' && hash[1] == '2' &&
         std::strchr("aby", hash[2]) != nullptr && hash[3] == '$' &&
         std::isdigit(static_cast<unsigned char>(hash[4])) &&
         std::isdigit(static_cast<unsigned char>(hash[5])) && hash[6] == '$';
}

}  // namespace

bool ParseWebConfig(const std::string& text, WebConfig& out, std::string& error) {
  out = {};
  std::istringstream in(text);
  std::string line;
  int number = 0;
  Section section = Section::kNone;
  std::size_t indent = 0;  // of the current section's keys, once known
  auto fail = [&](const std::string& fault) {
    error = "line " + std::to_string(number) + ": " + fault;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\t') != std::string::npos) return fail("tabs are not allowed in YAML");
    const std::string content = Trim(line);
    if (content.empty() || content[0] == '#') continue;
    if (content == "---" && number == 1) continue;
    const std::size_t lineIndent = line.find_first_not_of(' ');
    const auto colon = content.find(':');
    if (colon == std::string::npos || colon == 0) return fail("expected 'key: value'");
    if (colon + 1 < content.size() && content[colon + 1] != ' ')
      return fail("expected a space after ':'");
    const std::string key = content.substr(0, colon);
    std::string value, fault;
    if (!Scalar(content.substr(colon + 1), value, fault)) return fail(fault);

    if (lineIndent == 0) {
      section = Section::kNone;
      for (const SectionName& s : kSections)
        if (key == s.name) section = s.section;
      if (section == Section::kNone) return fail("'" + key + "' is not supported");
      if (!value.empty()) return fail("'" + key + "' takes a mapping, not a value");
      indent = 0;
      continue;
    }
    if (section == Section::kNone) return fail("indented line outside a section");
    if (indent == 0) indent = lineIndent;
    if (lineIndent != indent) return fail("indentation differs from the lines before");
    if (value.empty()) return fail("'" + key + "' has no value");
    if (section == Section::kTls) {
      std::string* field = key == "cert_file" ? &out.certFile
                           : key == "key_file" ? &out.keyFile
                                               : nullptr;
      if (field == nullptr) return fail("'" + key + "' is not supported in tls_server_config");
      if (!field->empty()) return fail("'" + key + "' given twice");
      *field = value;
    } else {
      if (!ValidHash(value))
        return fail("the password of '" + key + "' is not a bcrypt hash ($2y$...)");
      if (!out.users.emplace(key, value).second) return fail("user '" + key + "' given twice");
    }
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
