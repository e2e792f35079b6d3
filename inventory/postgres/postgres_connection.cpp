#include "postgres_connection.h"

#include <poll.h>

#include <cerrno>
#include <charconv>
#include <chrono>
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

namespace {

// Waits for the connection libpq starts, at most `timeoutSeconds` in all;
// `late` says when that time ran out.
bool Complete(PGconn* c, int timeoutSeconds, bool& late) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  late = false;
  for (PostgresPollingStatusType state = PGRES_POLLING_WRITING;;) {
    if (state == PGRES_POLLING_OK) return true;
    if (state == PGRES_POLLING_FAILED) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      return false;
    }
    pollfd p{PQsocket(c), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT),
             0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) state = PQconnectPoll(c);
  }
}

// The server's verbose words at login ("FATAL:  3D000: database ... does
// not exist", then a LOCATION line) give its SQLSTATE, which libpq keeps to
// itself for a connection; the words are given back as the default ones.
std::string TakeSqlState(std::string words, std::string& sqlState) {
  sqlState.clear();
  for (const char* severity : {"FATAL:  ", "ERROR:  ", "PANIC:  "}) {
    std::size_t at = words.rfind(severity);
    if (at == std::string::npos) continue;
    at += std::strlen(severity);
    if (words.size() < at + 7 || words.compare(at + 5, 2, ": ") != 0) continue;
    sqlState = words.substr(at, 5);
    words.erase(at, 7);
    break;
  }
  const std::size_t location = words.find("\nLOCATION:");
  if (location != std::string::npos) words.erase(location, words.find('\n', location + 1) - location);
  return words;
}

}  // namespace

Connection Connect(const std::string& location, int timeoutSeconds, std::string& error,
                   std::string* sqlState) {
  std::string state;
  if (sqlState == nullptr) sqlState = &state;
  sqlState->clear();
  if (!CheckConnectionText(location, error)) return nullptr;
  // connect_timeout in the text is libpq's per host; it stands for the
  // whole wait here.
  const char* given = Value(Parse(location).get(), "connect_timeout");
  int timeout = timeoutSeconds;
  if (given != nullptr) std::from_chars(given, given + std::strlen(given), timeout);
  if (timeout <= 0) timeout = timeoutSeconds;
  // expand_dbname lets dbname carry the whole text; the keywords after it
  // only fill in what the text leaves open.
  const char* keywords[] = {"dbname", "application_name", nullptr};
  const char* values[] = {location.c_str(), "quillan", nullptr};
  Connection c(PQconnectStartParams(keywords, values, 1));
  if (!c) {
    error = ConnectionLabel(location) + ": out of memory";
    return nullptr;
  }
  // Verbose while logging in, for the server's SQLSTATE; plain after.
  PQsetErrorVerbosity(c.get(), PQERRORS_VERBOSE);
  bool late = false;
  if (PQstatus(c.get()) == CONNECTION_BAD || !Complete(c.get(), timeout, late) ||
      PQstatus(c.get()) != CONNECTION_OK) {
    // libpq may have begun its words for an attempt that never ended.
    std::string words = late ? "no answer within " + std::to_string(timeout) +
                                   " s (timeout expired)"
                             : PQerrorMessage(c.get());
    if (words.empty()) words = "timeout expired";
    words = TakeSqlState(words, *sqlState);
    // No password to give is as final as a wrong one.
    if (sqlState->empty() && PQconnectionNeedsPassword(c.get())) *sqlState = "28000";
    error = ConnectionLabel(location) + ": " + OneLine(words);
    return nullptr;
  }
  PQsetErrorVerbosity(c.get(), PQERRORS_DEFAULT);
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
