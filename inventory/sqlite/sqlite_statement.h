// A statement prepared once and run many times, reset after every run: the
// one statement wrapper of every SQLite file of the inventory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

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
  bool Prepare(sqlite3* db, const std::string& sql, std::string& error);

  // Parameters count from 1.
  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& Bind(int index, const std::string& text) {
    return Bind(index, std::string_view(text));
  }
  SqliteStatement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  SqliteStatement& Bind(int index, std::int64_t value);
  SqliteStatement& Bind(int index, const std::variant<std::int64_t, std::string_view>& value);

  // One step: kRow while rows come, kDone at the end, kFailed with the
  // reason in `error`. The statement is reset by Reset (or the next Bind
  // after a finished run).
  enum class Step { kRow, kDone, kFailed };
  Step Next(std::string& error);
  // Runs a statement that returns no rows, then resets it.
  bool Run(std::string& error);
  void Reset();
  // SQLite's primary result code of the last failed step.
  int LastCode() const { return lastCode_; }

  std::int64_t Integer(int column) const;
  std::string Text(int column) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int lastCode_ = 0;
};

// Runs SQL text without results (pragmas, schema).
bool ExecuteSql(sqlite3* db, const std::string& sql, std::string& error);

}  // namespace quillan::inventory
