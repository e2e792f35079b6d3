/*
 * Carries one prepared SQLite statement through its runs: Prepare compiles it, Bind fills its
 * parameters, Next steps it, and Reset readies it for another run. Integer and Text read the
 * current row, so they hold only after Next gave kRow. Next takes its error text from the
 * connection given to Prepare, which must still be open.
 */
#include "sqlite_statement.h"

#include <sqlite3.h>

namespace quillan::inventory {

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

bool SqliteStatement::Prepare(sqlite3* db, const std::string& sql, std::string& error) {
  db_ = db;
  // Finalizing null does nothing, so first and repeated calls share this path.
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) ==
      SQLITE_OK)
    return true;
  error = sqlite3_errmsg(db);
  return false;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT has SQLite copy the text, so the caller's buffer may go before Next.
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index,
                                       const std::variant<std::int64_t, std::string_view>& value) {
  return std::visit([&](const auto& v) -> SqliteStatement& { return Bind(index, v); }, value);
}

SqliteStatement::Step SqliteStatement::Next(std::string& error) {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::kRow;
  if (rc == SQLITE_DONE) return Step::kDone;
  // Keeps the primary code: 2067 (a unique constraint) & 0xFF gives 19, SQLITE_CONSTRAINT.
  lastCode_ = rc & 0xFF;
  error = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  return Step::kFailed;
}

bool SqliteStatement::Run(std::string& error) {
  const Step step = Next(error);
  Reset();
  return step != Step::kFailed;
}

void SqliteStatement::Reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps bindings; once cleared, a parameter not bound again is NULL.
  sqlite3_clear_bindings(stmt_);
}

std::int64_t SqliteStatement::Integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string SqliteStatement::Text(int column) const {
  // Fetched before the byte count, since this call may convert the value; NULL reads as empty.
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                         : std::string();
}

bool ExecuteSql(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

}  // namespace quillan::inventory
