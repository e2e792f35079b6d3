// The declared rows in PostgreSQL: the tables' SQL, a batch of rows sent as
// one array parameter per column (so a batch is one statement whatever its
// size, and no value is ever SQL text), and rows read back.
#pragma once

#include <charconv>
#include <string>
#include <vector>

#include "row_declaration.h"

namespace quillan::inventory {

std::string PostgresType(ColumnType type);
// A bigint of milliseconds as the stored time, and back.
std::string PostgresTime(const std::string& millis);
std::string PostgresMillis(const std::string& column);

// The table with the columns of schema `version` (all of them: this build's).
template <typename Row>
std::string PostgresCreate(const Table<Row>& t, int version = kEveryVersion) {
  std::string sql = std::string("CREATE TABLE ") + t.postgresName + " (";
  for (const Field<Row>& f : t.fields)
    if (f.since <= version)
      sql += std::string(f.name) + " " + PostgresType(f.type) + " NOT NULL" +
             (f.type == ColumnType::kTime ? "" : std::string(" DEFAULT ") + f.fill) + ", ";
  if (t.conflict == Conflict::kAppend) return sql.substr(0, sql.size() - 2) + ");";
  return sql + "PRIMARY KEY (" + t.key + "));";
}

template <typename Row>
std::string PostgresAddColumns(const Table<Row>& t, int version) {
  std::string sql;
  for (const Field<Row>& f : t.fields)
    if (f.since == version)
      // A time's fill is milliseconds, as the rows hold it.
      sql += std::string("ALTER TABLE ") + t.postgresName + " ADD COLUMN " + f.name + " " +
             PostgresType(f.type) + " NOT NULL DEFAULT " +
             (f.type == ColumnType::kTime ? PostgresTime(f.fill) : std::string(f.fill)) + ";";
  return sql;
}

// What the migration to `version` does to the table: makes it when it came
// with that version, as it was then; else adds the columns that came.
template <typename Row>
std::string PostgresStep(const Table<Row>& t, int version) {
  if (t.since == version) return PostgresCreate(t, version);
  return t.since < version ? PostgresAddColumns(t, version) : "";
}

// $1... one array per column; rows met again merge by the declared rules.
template <typename Row>
std::string PostgresPut(const Table<Row>& t) {
  std::string columns, values, arrays, names, merge;
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const Field<Row>& f = t.fields[i];
    const std::string n = f.name, v = "v.c" + std::to_string(i), sep = i ? ", " : "";
    const bool number = f.type == ColumnType::kInteger || f.type == ColumnType::kTime;
    columns += sep + n;
    values += sep + (f.type == ColumnType::kTime ? PostgresTime(v) : v);
    arrays += sep + "$" + std::to_string(i + 1) + (number ? "::bigint[]" : "::text[]");
    names += sep + "c" + std::to_string(i);
    const std::string rule = f.merge == Merge::kLater      ? "EXCLUDED." + n
                             : f.merge == Merge::kEarliest ? "LEAST(d." + n + ", EXCLUDED." + n + ")"
                             : f.merge == Merge::kLatest   ? "GREATEST(d." + n + ", EXCLUDED." + n + ")"
                                                           : "";
    if (!rule.empty()) merge += (merge.empty() ? "" : ", ") + n + " = " + rule;
  }
  const std::string insert = std::string("INSERT INTO ") + t.postgresName + " AS d (" + columns +
                             ") SELECT " + values + " FROM unnest(" + arrays + ") AS v(" + names +
                             ")";
  if (t.conflict == Conflict::kAppend) return insert;
  return insert + " ON CONFLICT (" + t.key + ") DO " +
         (t.conflict == Conflict::kMerge ? "UPDATE SET " + merge : std::string("NOTHING"));
}

// Every declared column, from a database of schema `version`: a column that
// came later reads as what older rows take.
template <typename Row>
std::string PostgresSelect(const Table<Row>& t, int version) {
  std::string columns;
  for (const Field<Row>& f : t.fields)
    columns += std::string(columns.empty() ? "" : ", ") +
               (f.since > version                ? std::string(f.fill)
                : f.type == ColumnType::kTime ? PostgresMillis(f.name)
                                                 : std::string(f.name));
  if (const Field<Row>* n = t.storeNumber)
    columns += std::string(", ") + (n->since > version ? n->fill : n->name);
  return "SELECT " + columns + " FROM " + t.postgresName;
}

// Array literals, one per column.
class ArrayLiteral {
 public:
  void Add(std::string_view value);
  void Add(std::int64_t value);
  std::string Done() const { return text_ + "}"; }

 private:
  void Separate() { text_ += text_.size() == 1 ? "" : ","; }
  std::string text_ = "{";
};

template <typename Row>
std::vector<std::string> PostgresArrays(const Table<Row>& t, const std::vector<Row>& rows) {
  std::vector<ArrayLiteral> arrays(t.fields.size());
  for (const Row& row : rows)
    for (std::size_t i = 0; i < t.fields.size(); ++i)
      std::visit([&](const auto& v) { arrays[i].Add(v); }, t.fields[i].get(row));
  std::vector<std::string> out;
  for (const ArrayLiteral& a : arrays) out.push_back(a.Done());
  return out;
}

// The columns of a row as PostgresSelect gives them.
template <typename Row>
std::size_t PostgresColumnCount(const Table<Row>& t) {
  return t.fields.size() + (t.storeNumber != nullptr ? 1 : 0);
}

// Reads one row of text values (column i: field i, then the store's
// number); false with `error` naming the row when a value is not one this
// build knows or no number.
template <typename Row>
bool ReadPostgresRow(const Table<Row>& t, const char* const* values, Row& row,
                     std::string& error) {
  row = Row{};
  std::string why;
  for (std::size_t i = 0; i < PostgresColumnCount(t); ++i) {
    const Field<Row>& f = i < t.fields.size() ? t.fields[i] : *t.storeNumber;
    Cell cell;
    const std::string_view text = values[i] != nullptr ? values[i] : "";
    if (f.type == ColumnType::kInteger || f.type == ColumnType::kTime) {
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), cell.number);
      if (ec != std::errc() || end != text.data() + text.size())
        why.append("'").append(text).append("' is not a number");
    } else {
      cell.text = std::string(text);
    }
    if (why.empty()) f.set(row, cell, why);
    if (!why.empty()) {
      error = t.label(row) + ": " + f.name + " " + why;
      return false;
    }
  }
  return true;
}

}  // namespace quillan::inventory
