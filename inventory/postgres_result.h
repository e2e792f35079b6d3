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

  // True for a command or query that succeeded; else `error` from libpq.
  bool Ok(PGconn* c, std::string& error) const {
    const ExecStatusType s = r_ == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(r_);
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return true;
    error = r_ != nullptr && PQresultErrorMessage(r_)[0] != '\0'
                ? OneLine(PQresultErrorMessage(r_))
                : LastError(c);
    return false;
  }
  int Rows() const { return PQntuples(r_); }
  bool Null(int row, int column) const { return PQgetisnull(r_, row, column) != 0; }
  std::string Text(int row, int column) const { return PQgetvalue(r_, row, column); }
  long long Number(int row, int column) const { return std::stoll(Text(row, column)); }

 private:
  PGresult* r_;
};

inline bool Execute(PGconn* c, const std::string& sql, std::string& error) {
  return Result(PQexec(c, sql.c_str())).Ok(c, error);
}

}  // namespace quillan::inventory
