/*
 * Builds the SQL fragments and array text from which the templates in the header assemble their
 * statements and parameters.
 */
#include "postgres_rows.h"

namespace quillan::inventory {

std::string PostgresType(ColumnType type) {
  switch (type) {
    case ColumnType::kInteger: return "bigint";
    case ColumnType::kTime: return "timestamptz";
    case ColumnType::kText:
    case ColumnType::kName: return "text";
  }
  return "text";
}

// The argument is spliced in as SQL, so it may be a column such as v.c2 or a literal fill.
std::string PostgresTime(const std::string& millis) {
  return "('epoch'::timestamptz + " + millis + " * interval '1 millisecond')";
}

std::string PostgresMillis(const std::string& column) {
  return "(extract(epoch FROM " + column + ") * 1000)::bigint";
}

// Quotes keep commas, braces, empty text and the word NULL as plain data; a"b is written "a\"b".
void ArrayLiteral::Add(std::string_view value) {
  Separate();
  text_ += '"';
  for (const char ch : value) {
    if (ch == '"' || ch == '\\') text_ += '\\';
    text_ += ch;
  }
  text_ += '"';
}

void ArrayLiteral::Add(std::int64_t value) {
  Separate();
  text_ += std::to_string(value);
}

}  // namespace quillan::inventory
