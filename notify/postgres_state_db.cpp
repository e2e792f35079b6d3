// The notifier's tables in a PostgreSQL inventory, over a connection of its
// own; the connection text is checked and shown as the inventory does.
#include "postgres_connection.h"
#include "postgres_result.h"
#include "state_db.h"

namespace quillan::notify {
namespace {

constexpr int kConnectSeconds = 10;

class PostgresStateDb : public StateDb {
 public:
  explicit PostgresStateDb(inventory::Connection c) : c_(std::move(c)) {}

  bool Run(const std::string& sql, const std::vector<std::string>& parameters,
           std::vector<StateRow>* rows, std::string& error) override {
    // These pointers borrow from `parameters`, which outlives the call. Each value is sent as text
    // up to its first NUL.
    std::vector<const char*> values;
    for (const std::string& p : parameters) values.push_back(p.c_str());
    // Passing no types lets the server infer each parameter's type from the statement; the last 0
    // asks for results as text, which StateRow stores.
    const inventory::Result r(PQexecParams(c_.get(), sql.c_str(), static_cast<int>(values.size()),
                                           nullptr, values.data(), nullptr, nullptr, 0));
    if (!r.Ok(c_.get(), error)) return false;
    // Callers that want no rows pass null. Otherwise rows are appended, and what the vector
    // already held stays.
    if (rows == nullptr) return true;
    for (int i = 0; i < r.Rows(); ++i) {
      StateRow row;
      for (int c = 0; c < PQnfields(r.Get()); ++c) row.push_back(r.Text(i, c));
      rows->push_back(std::move(row));
    }
    return true;
  }

  bool Begin(std::string& error) override { return Run("BEGIN", {}, nullptr, error); }
  bool Postgres() const override { return true; }

 private:
  inventory::Connection c_;
};

}  // namespace

std::unique_ptr<StateDb> OpenPostgresStateDb(const std::string& location, std::string& error) {
  if (!inventory::CheckConnectionText(location, error)) return nullptr;
  inventory::Connection c = inventory::Connect(location, kConnectSeconds, error);
  if (c == nullptr) return nullptr;
  return std::make_unique<PostgresStateDb>(std::move(c));
}

// Declared here because its definition is in sqlite_state_db.cpp; the two signatures must stay the
// same or linking fails.
std::unique_ptr<StateDb> OpenSqliteStateDb(const std::string& path, std::string& error,
                                           bool reading);

// `reading` matters for SQLite alone, where it selects how the file is opened. A PostgreSQL
// location gets the same connection either way.
std::unique_ptr<StateDb> OpenStateDb(const std::string& location, std::string& error,
                                     bool reading) {
  return inventory::IsPostgresLocation(location) ? OpenPostgresStateDb(location, error)
                                                 : OpenSqliteStateDb(location, error, reading);
}

}  // namespace quillan::notify
