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

namespace {

// libpq's own test for a value it would read as a connection text rather
// than a name.
bool LooksLikeConnectionText(const std::string& value) {
  return value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0 ||
         value.find('=') != std::string::npos;
}

enum class TextFault { kNone, kUnreadable, kPassword, kNested };

// libpq expands the outer text once; a connection text inside its dbname
// would reach the server as a database name, and with it the server's
// messages and logs, a password included.
TextFault FaultOf(const std::string& text) {
  const Options options = Parse(text);
  if (!options) return TextFault::kUnreadable;
  if (Value(options.get(), "password") != nullptr) return TextFault::kPassword;
  const char* dbname = Value(options.get(), "dbname");
  if (dbname == nullptr || !LooksLikeConnectionText(dbname)) return TextFault::kNone;
  const TextFault inner = FaultOf(dbname);
  return inner == TextFault::kPassword ? inner : TextFault::kNested;
}

}  // namespace

bool CheckConnectionText(const std::string& location, std::string& error) {
  static const char* const kSaid[] = {
      "",
      "the database connection text is not one libpq can read",
      "the database connection text holds a password; give it in a password file "
      "(PGPASSFILE or ~/.pgpass), PGPASSWORD or a service file instead",
      "the database name (dbname) is itself a connection text, which libpq does not read "
      "again; give the host, port and database name as keywords of their own",
  };
  const TextFault fault = FaultOf(location);
  error = kSaid[static_cast<int>(fault)];
  return fault == TextFault::kNone;
}

std::string ConnectionLabel(const std::string& location) {
  const Options options = Parse(location);
  const auto value = [&options](const char* keyword) -> std::string {
    const char* v = options ? Value(options.get(), keyword) : nullptr;
    return v == nullptr ? "" : v;
  };
  const std::string dbname = value("dbname");
  std::string label = "PostgreSQL database " +
                      (dbname.empty() || LooksLikeConnectionText(dbname) ? "(libpq's default)"
                                                                         : dbname);
  std::string host = value("host");
  if (host.empty()) host = value("hostaddr");
  if (!host.empty()) label += " on " + host;
  const std::string port = value("port");
  if (!port.empty()) label += " port " + port;
  return label;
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
    error = ConnectionLabel(location) + ": " + (c ? LastError(c.get()) : "out of memory");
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
