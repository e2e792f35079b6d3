// A libpq result that frees itself, and the few ways the stores read one.
#pragma once

#include <libpq-fe.h>

#include <string>

#include "postgres_connection.h"

namespace quillan::inventory {

class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // True for a command or query that succeeded; else `error` from libpq and
  // `sqlState` the server's code ("" when the connection failed first).
  bool Ok(PGconn* c, std::string& error, std::string* sqlState = nullptr) const {
    const ExecStatusType s = r_ == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(r_);
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_SINGLE_TUPLE) return true;
    error = r_ != nullptr && PQresultErrorMessage(r_)[0] != '\0'
                ? OneLine(PQresultErrorMessage(r_))
                : LastError(c);
    if (sqlState != nullptr) {
      const char* code = r_ != nullptr ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
      *sqlState = code != nullptr ? code : "";
    }
    return false;
  }
  int Rows() const { return PQntuples(r_); }
  bool Null(int row, int column) const { return PQgetisnull(r_, row, column) != 0; }
  std::string Text(int row, int column) const { return PQgetvalue(r_, row, column); }
  const char* Value(int row, int column) const { return PQgetvalue(r_, row, column); }
  PGresult* Get() const { return r_; }

 private:
  PGresult* r_;
};

inline bool Execute(PGconn* c, const std::string& sql, std::string& error,
                    std::string* sqlState = nullptr) {
  return Result(PQexec(c, sql.c_str())).Ok(c, error, sqlState);
}

}  // namespace quillan::inventory
