// The notifier's connection to the inventory's database for its own tables:
// SQL with $1, $2... parameters run the same on SQLite and PostgreSQL, rows
// come back as texts. One object per thread, never shared.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillan::notify {

using StateRow = std::vector<std::string>;  // a NULL reads as ""

class StateDb {
 public:
  virtual ~StateDb() = default;
  // False with the database's reason in `error`.
  virtual bool Run(const std::string& sql, const std::vector<std::string>& parameters,
                   std::vector<StateRow>* rows, std::string& error) = 0;
  // A write transaction that others wait behind for as short a time as it
  // lasts (SQLite: BEGIN IMMEDIATE under a busy timeout).
  virtual bool Begin(std::string& error) = 0;
  bool Commit(std::string& error) { return Run("COMMIT", {}, nullptr, error); }
  void Rollback() {
    std::string ignored;
    Run("ROLLBACK", {}, nullptr, ignored);
  }
  // "sqlite" or "postgres": the few words of SQL that differ.
  virtual bool Postgres() const = 0;
};

// `location` as the inventory takes it: a file (which must exist: the
// watcher makes it) or a PostgreSQL connection text. Null with `error`.
// `reading`: only to look at the tables (a reader such as the web's
// metrics, which may have no right to write the file).
std::unique_ptr<StateDb> OpenStateDb(const std::string& location, std::string& error,
                                     bool reading = false);

}  // namespace quillan::notify
