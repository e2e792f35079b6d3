// Runs SQL on an inventory or spool file behind the store's back: what a
// test uses to make a file of an older schema, or a damaged one.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace quillan::inventory::test {

inline void RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  char* message = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql, nullptr, nullptr, &message)) << message;
  sqlite3_free(message);
  sqlite3_close(db);
}

}  // namespace quillan::inventory::test
