// A statement prepared once and run many times, reset after every run: the
// small wrapper every SQLite-backed file of the inventory uses.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace quillan::inventory {

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // False with SQLite's reason in `error`.
  bool Prepare(sqlite3* db, const char* sql, std::string& error);

  // Parameters count from 1.
  void Bind(int index, const std::string& text);
  void Bind(int index, std::int64_t value);

  // One step: kRow while rows come, kDone at the end, kFailed with the
  // reason in `error`. The statement is reset by Reset (or the next Bind
  // after a finished run).
  enum class Step { kRow, kDone, kFailed };
  Step Next(std::string& error);
  // Runs a statement that returns no rows, then resets it.
  bool Run(std::string& error);
  void Reset();

  std::int64_t Integer(int column) const;
  std::string Text(int column) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs SQL text without results (pragmas, schema, transaction control).
bool ExecuteSql(sqlite3* db, const char* sql, std::string& error);

}  // namespace quillan::inventory
