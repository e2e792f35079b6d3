// The declared rows in SQLite: the tables' SQL, and rows bound to and read
// from statements. The inventory file and the spool both keep their rows
// this way, in tables of the same names.
#pragma once

#include <string>

#include "row_declaration.h"
#include "sqlite_statement.h"

namespace quillan::inventory {

std::string SqliteType(ColumnType type);

template <typename Row>
std::string SqliteColumns(const Table<Row>& t) {
  std::string out;
  for (const Field<Row>& f : t.fields) out += std::string(out.empty() ? "" : ", ") + f.name;
  return out;
}

// The table with the columns of schema `version` (all of them: this build's).
template <typename Row>
std::string SqliteCreate(const Table<Row>& t, int version = kEveryVersion) {
  std::string sql = std::string("CREATE TABLE ") + t.sqliteName + "(";
  for (const Field<Row>& f : t.fields)
    if (f.since <= version)
      sql += std::string(f.name) + " " + SqliteType(f.type) + " NOT NULL DEFAULT " + f.fill + ", ";
  return sql + "PRIMARY KEY(" + t.key + ")) WITHOUT ROWID;";
}

// What version `version` added to the table.
template <typename Row>
std::string SqliteAddColumns(const Table<Row>& t, int version) {
  std::string sql;
  for (const Field<Row>& f : t.fields)
    if (f.since == version)
      sql += std::string("ALTER TABLE ") + t.sqliteName + " ADD COLUMN " +
             f.name + " " + SqliteType(f.type) + " NOT NULL DEFAULT " + f.fill + ";";
  return sql;
}

// What the migration to `version` does to the table: makes it when it came
// with that version, as it was then; else adds the columns that came.
template <typename Row>
std::string SqliteStep(const Table<Row>& t, int version) {
  if (t.since == version) return SqliteCreate(t, version);
  return t.since < version ? SqliteAddColumns(t, version) : "";
}

// Stores a row, or merges it into the one already there.
template <typename Row>
std::string SqlitePut(const Table<Row>& t) {
  std::string values, merge;
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const Field<Row>& f = t.fields[i];
    values += (i ? ", ?" : "?") + std::to_string(i + 1);
    const std::string name = f.name, later = "excluded." + name;
    const std::string rule = f.merge == Merge::kLater      ? later
                             : f.merge == Merge::kEarliest ? "min(" + name + ", " + later + ")"
                             : f.merge == Merge::kLatest   ? "max(" + name + ", " + later + ")"
                                                           : "";
    if (!rule.empty()) merge += (merge.empty() ? "" : ", ") + name + " = " + rule;
  }
  return std::string("INSERT INTO ") + t.sqliteName + "(" + SqliteColumns(t) + ") VALUES(" +
         values + ") ON CONFLICT(" + t.key + ") DO " +
         (t.conflict == Conflict::kMerge ? "UPDATE SET " + merge : std::string("NOTHING"));
}

// Every declared column, from a file of schema `version`: a column that came
// later reads as what older rows take.
template <typename Row>
std::string SqliteSelect(const Table<Row>& t, int version) {
  std::string columns;
  for (const Field<Row>& f : t.fields)
    columns += std::string(columns.empty() ? "" : ", ") + (f.since <= version ? f.name : f.fill);
  if (const Field<Row>* n = t.storeNumber)
    columns += std::string(", ") + (n->since <= version ? n->name : n->fill);
  return "SELECT " + columns + " FROM " + t.sqliteName;
}

// Binds the row's columns from parameter `first` on.
template <typename Row>
void BindRow(SqliteStatement& s, const Table<Row>& t, const Row& row, int first = 1) {
  for (std::size_t i = 0; i < t.fields.size(); ++i)
    s.Bind(first + static_cast<int>(i), t.fields[i].get(row));
}

// Reads the row from the statement's columns at `columns[i]` (field i);
// false with `error` naming the row when a stored value is not known.
template <typename Row>
bool ReadRow(const SqliteStatement& s, const Table<Row>& t, const int* columns, Row& row,
             std::string& error) {
  row = Row{};
  std::string why;
  const Field<Row>* refused = nullptr;
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const Field<Row>& f = t.fields[i];
    const int column = columns != nullptr ? columns[i] : static_cast<int>(i);
    Cell cell;
    if (f.type == ColumnType::kInteger || f.type == ColumnType::kTime)
      cell.number = s.Integer(column);
    else
      cell.text = s.Text(column);
    if (!f.set(row, cell, why) && refused == nullptr) refused = &f;
  }
  // Statements of SqliteSelect carry it last; a spool's queue holds none.
  if (t.storeNumber != nullptr && columns == nullptr) {
    Cell cell;
    cell.number = s.Integer(static_cast<int>(t.fields.size()));
    t.storeNumber->set(row, cell, why);
  }
  if (refused == nullptr) return true;
  error = t.label(row) + ": " + refused->name + " " + why;
  return false;
}

}  // namespace quillan::inventory
