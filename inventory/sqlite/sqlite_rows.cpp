/*
 * Stores integers and times as INTEGER, every other type as TEXT.
 */
#include "sqlite_rows.h"

namespace quillan::inventory {

std::string SqliteType(ColumnType type) {
  return type == ColumnType::kInteger || type == ColumnType::kTime ? "INTEGER" : "TEXT";
}

}  // namespace quillan::inventory
