// A database connection as the score service's storage uses it: statements
// with numbered parameters ($1, $2, ... in order of first use, which SQLite
// and PostgreSQL both read), prepared once per connection and then reused,
// and plain SQL text for schema changes. One implementation per database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace server {

using SqlParam = std::variant<int64_t, std::string>;
// One result row, every value as text; SQL NULL is an empty optional.
using SqlRow = std::vector<std::optional<std::string>>;

// A statement of the service's own: its number names its prepared form.
struct SqlStatement {
  int id;
  const char* text;
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // Runs a statement, preparing it on this connection at its first use.
  virtual std::optional<std::vector<SqlRow>> run(const SqlStatement& statement,
                                                 const std::vector<SqlParam>& params) = 0;
  // Runs a statement and hands its rows over one at a time as they come, so
  // that a result of millions of rows is never held whole.
  virtual bool each_row(const SqlStatement& statement, const std::vector<SqlParam>& params,
                        const std::function<void(const SqlRow&)>& row) = 0;
  // Runs SQL text without parameters (schema changes, transaction control).
  virtual bool exec(const std::string& sql) = 0;
  // The statement that opens the transaction in which migrations run; it
  // also keeps other service instances from migrating at the same time.
  virtual std::string begin_migration() const = 0;
  // The connection can no longer be used and should be dropped.
  virtual bool broken() const = 0;
  virtual std::string last_error() const = 0;
};

std::unique_ptr<SqlConnection> connect_sqlite(const std::string& path, std::string& error);
std::unique_ptr<SqlConnection> connect_postgres(const std::string& url, std::string& error);
// SQLite's online backup of the file db to the new file to, taken while the
// file is used.
bool copy_sqlite(const std::string& db, const std::string& to, std::string& error);

}  // namespace server
