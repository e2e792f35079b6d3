// The notifier's tables in a SQLite inventory: a second writer beside the
// watcher, so every transaction is short, begins IMMEDIATE and waits for the
// watcher's under a busy timeout; commits are as durable as the watcher's.
#include <sqlite3.h>

#include "sqlite_file.h"
#include "state_db.h"

namespace quillan::notify {
namespace {

// Long enough for any commit of the watcher's to end.
constexpr int kBusyMs = 30'000;

class SqliteStateDb : public StateDb {
 public:
  explicit SqliteStateDb(sqlite3* db) : db_(db) {}
  ~SqliteStateDb() override { sqlite3_close_v2(db_); }

  bool Run(const std::string& sql, const std::vector<std::string>& parameters,
           std::vector<StateRow>* rows, std::string& error) override {
    // $1 is SQLite's ?1 as well.
    std::string text = sql;
    for (char& c : text)
      if (c == '$') c = '?';
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, text.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i)
      sqlite3_bind_text(s, static_cast<int>(i + 1), parameters[i].c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      if (rows == nullptr) continue;
      StateRow row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const unsigned char* v = sqlite3_column_text(s, c);
        row.emplace_back(v == nullptr ? "" : reinterpret_cast<const char*>(v));
      }
      rows->push_back(std::move(row));
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok) error = sqlite3_errmsg(db_);
    sqlite3_finalize(s);
    return ok;
  }

  bool Begin(std::string& error) override { return Run("BEGIN IMMEDIATE", {}, nullptr, error); }
  bool Postgres() const override { return false; }

 private:
  sqlite3* db_;
};

}  // namespace

std::unique_ptr<StateDb> OpenSqliteStateDb(const std::string& path, std::string& error,
                                           bool reading) {
  sqlite3* db = nullptr;
  // No CREATE: the watcher makes the inventory, and a mistyped path must
  // not leave an empty file behind. A reader (serve's scrape) makes no
  // file beside it either; it is opened anew for each look.
  const inventory::SqliteReaderOpening read = inventory::ReaderOpening(path);
  const int rc = sqlite3_open_v2(reading ? read.name.c_str() : path.c_str(), &db,
                                 (reading ? read.flags : SQLITE_OPEN_READWRITE) |
                                     SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  if (rc != SQLITE_OK) {
    error = path + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyMs);
  auto state = std::make_unique<SqliteStateDb>(db);
  if (reading) return state;
  std::vector<StateRow> mode;
  if (!state->Run("PRAGMA journal_mode=WAL", {}, &mode, error) ||
      !state->Run("PRAGMA synchronous=FULL", {}, nullptr, error)) {
    error = path + ": " + error;
    return nullptr;
  }
  return state;
}

}  // namespace quillan::notify
