#include "postgres_connection.h"

#include <cstring>
#include <vector>

namespace quillan::inventory {
namespace {

struct OptionsFree {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

Options Parse(const std::string& location) {
  char* message = nullptr;
  Options options(PQconninfoParse(location.c_str(), &message));
  PQfreemem(message);  // it may quote the text, password and all
  return options;
}

const char* Value(const PQconninfoOption* options, const char* keyword) {
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
    if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr && *o->val != '\0')
      return o->val;
  return nullptr;
}

}  // namespace

bool IsPostgresLocation(const std::string& location) {
  if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
    return true;
  // A path may hold '=' too; one that starts like a path is taken as one.
  if (location.empty() || location[0] == '/' || location[0] == '.') return false;
  return location.find('=') != std::string::npos && Parse(location) != nullptr;
}

bool CheckConnectionText(const std::string& location, std::string& error) {
  const Options options = Parse(location);
  if (!options) {
    error = "the database connection text is not one libpq can read";
    return false;
  }
  if (Value(options.get(), "password") != nullptr) {
    error = "the database connection text holds a password; give it in a password file "
            "(PGPASSFILE or ~/.pgpass), PGPASSWORD or a service file instead";
    return false;
  }
  return true;
}

std::string ConnectionLabel(const std::string& location) {
  const Options options = Parse(location);
  if (!options) return "PostgreSQL";
  std::string label;
  for (const char* keyword : {"service", "user", "host", "hostaddr", "port", "dbname"}) {
    const char* value = Value(options.get(), keyword);
    if (value == nullptr) continue;
    if (!label.empty()) label += ' ';
    label += std::string(keyword) + "=" + value;
  }
  return label.empty() ? "PostgreSQL (libpq defaults)" : label;
}

Connection Connect(const std::string& location, int timeoutSeconds, std::string& error) {
  if (!CheckConnectionText(location, error)) return nullptr;
  const std::string timeout = std::to_string(timeoutSeconds);
  // expand_dbname lets dbname carry the whole text; the keywords after it
  // only fill in what the text leaves open.
  std::vector<const char*> keywords{"dbname", "application_name"};
  std::vector<const char*> values{location.c_str(), "quillan"};
  if (Value(Parse(location).get(), "connect_timeout") == nullptr) {
    keywords.push_back("connect_timeout");
    values.push_back(timeout.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  Connection c(PQconnectdbParams(keywords.data(), values.data(), 1));
  if (!c || PQstatus(c.get()) != CONNECTION_OK) {
    error = c ? LastError(c.get()) : "out of memory";
    return nullptr;
  }
  // The server's notices ("already exists, skipping") are no news to a user.
  PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);
  return c;
}

std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\n' || c == '\t') c = ' ';
  return text;
}

std::string LastError(PGconn* c) { return OneLine(PQerrorMessage(c)); }

}  // namespace quillan::inventory
