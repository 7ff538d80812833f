// PostgreSQL behind the storage's connection interface, through libpq: every
// statement prepared once per connection under its number and then executed
// with its parameters sent apart from the SQL text, as text values.
#include <libpq-fe.h>

#include <set>

#include "server/sql_connection.h"

namespace server {
namespace {

// Any fixed number: the lock that serialises migrations between instances.
constexpr const char* MIGRATION_LOCK = "BEGIN; SELECT pg_advisory_xact_lock(7312202601)";

// The text is copied because libpq's buffer belongs to the connection and a later call may
// overwrite it. libpq ends its messages with a newline, so the tail is trimmed to suit a log line.
std::string message_of(PGconn* conn) {
  std::string m = PQerrorMessage(conn);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

// Owns the PGconn from construction until PQfinish. prepared_ mirrors the statements the server
// holds for this session, so both last as long as the connection does. Nothing here locks, and
// libpq allows one thread at a time on a connection.
class PgConnection final : public SqlConnection {
 public:
  explicit PgConnection(PGconn* conn) : conn_(conn) {}
  ~PgConnection() override { PQfinish(conn_); }

  // The statement's prepared name, preparing it at its first use here.
  std::optional<std::string> prepared(const SqlStatement& statement) {
    // The id alone identifies a statement: id 7 becomes "q7" whatever its text. Two statements
    // sharing an id would both run the SQL that was prepared first.
    std::string name = "q";
    name += std::to_string(statement.id);
    if (!prepared_.count(statement.id)) {
      // Zero parameter types leaves the server to infer each type from the SQL, which is why
      // integers can be sent as text.
      PGresult* res = PQprepare(conn_, name.c_str(), statement.text, 0, nullptr);
      const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
      PQclear(res);
      if (!ok) {
        error_ = message_of(conn_);
        return std::nullopt;
      }
      // Recorded only after success, so a statement that failed to prepare is tried again at its
      // next use.
      prepared_.insert(statement.id);
    }
    return name;
  }

  static std::vector<std::string> texts_of(const std::vector<SqlParam>& params) {
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const auto& p : params) {
      if (const auto* n = std::get_if<int64_t>(&p)) {
        texts.push_back(std::to_string(*n));
      } else {
        texts.push_back(std::get<std::string>(p));
      }
    }
    return texts;
  }

  static SqlRow row_of(const PGresult* res, int r) {
    SqlRow row;
    const int cols = PQnfields(res);
    for (int c = 0; c < cols; ++c) {
      if (PQgetisnull(res, r, c)) {
        // PQgetvalue gives an empty string for NULL as well, so PQgetisnull has to decide first. A
        // NULL becomes a default-constructed element.
        row.emplace_back();
      } else {
        row.emplace_back(std::string(PQgetvalue(res, r, c), size_t(PQgetlength(res, r, c))));
      }
    }
    return row;
  }

  // Hands over each row as it arrives instead of gathering the result in memory. An error can
  // follow rows already delivered, so after false the caller may have seen part of the result. The
  // callback must not run statements on this connection, which stays busy until the last result is
  // read.
  bool each_row(const SqlStatement& statement, const std::vector<SqlParam>& params,
                const std::function<void(const SqlRow&)>& row) override {
    const auto name = prepared(statement);
    if (!name) return false;
    const std::vector<std::string> texts = texts_of(params);
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& t : texts) {
      // These pointers borrow from texts, which must stay unchanged and alive until the call that
      // sends them.
      values.push_back(t.c_str());
      lengths.push_back(int(t.size()));
    }
    if (!PQsendQueryPrepared(conn_, name->c_str(), int(values.size()), values.data(),
                             lengths.data(), nullptr, 0) ||
        !PQsetSingleRowMode(conn_)) {
      // The message is saved before the leftover results are drained. Draining is needed because
      // libpq accepts no new command until PQgetResult has returned null.
      error_ = message_of(conn_);
      while (PGresult* res = PQgetResult(conn_)) PQclear(res);
      return false;
    }
    bool ok = true;
    // In single-row mode each row is a result of its own, followed by an empty PGRES_TUPLES_OK
    // that closes the set. The loop goes on after an error too, so that the connection is free for
    // the next statement.
    while (PGresult* res = PQgetResult(conn_)) {
      const auto status = PQresultStatus(res);
      if (status == PGRES_SINGLE_TUPLE) {
        row(row_of(res, 0));
      } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        error_ = message_of(conn_);
        ok = false;
      }
      PQclear(res);
    }
    return ok;
  }

  // Gathers the whole result before returning. A statement that yields no rows gives an empty
  // vector, while nullopt means failure, with the reason in last_error().
  std::optional<std::vector<SqlRow>> run(const SqlStatement& statement,
                                         const std::vector<SqlParam>& params) override {
    const auto name = prepared(statement);
    if (!name) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const auto& p : params) {
      if (const auto* n = std::get_if<int64_t>(&p)) {
        texts.push_back(std::to_string(*n));
      } else {
        texts.push_back(std::get<std::string>(p));
      }
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& t : texts) {
      values.push_back(t.c_str());
      lengths.push_back(int(t.size()));
    }
    PGresult* res = PQexecPrepared(conn_, name->c_str(), int(values.size()), values.data(),
                                   lengths.data(), nullptr, 0);
    // PQresultStatus reports a null result as a fatal error, so this test also covers a call that
    // produced no result.
    const auto status = PQresultStatus(res);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      error_ = message_of(conn_);
      PQclear(res);
      return std::nullopt;
    }
    std::vector<SqlRow> rows;
    const int n = PQntuples(res);
    const int cols = PQnfields(res);
    rows.reserve(size_t(n));
    for (int r = 0; r < n; ++r) {
      SqlRow row;
      for (int c = 0; c < cols; ++c) {
        if (PQgetisnull(res, r, c)) {
          row.emplace_back();
        } else {
          row.emplace_back(std::string(PQgetvalue(res, r, c), size_t(PQgetlength(res, r, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    PQclear(res);
    return rows;
  }

  // Unlike a prepared statement, the text may hold several commands separated by semicolons, as
  // MIGRATION_LOCK does. PQexec stops at the first error and otherwise returns the last command's
  // result, so one status speaks for them all.
  bool exec(const std::string& sql) override {
    PGresult* res = PQexec(conn_, sql.c_str());
    const auto status = PQresultStatus(res);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) error_ = message_of(conn_);
    PQclear(res);
    return ok;
  }

  // The advisory lock belongs to the transaction that this text opens, so commit or rollback
  // releases it.
  std::string begin_migration() const override { return MIGRATION_LOCK; }
  // Reads the state libpq already knows, without asking the server.
  bool broken() const override { return PQstatus(conn_) != CONNECTION_OK; }
  std::string last_error() const override { return error_; }

 private:
  PGconn* conn_;
  std::set<int> prepared_;
  std::string error_;
};

}  // namespace

std::unique_ptr<SqlConnection> connect_postgres(const std::string& url, std::string& error) {
  PGconn* conn = PQconnectdb(url.c_str());
  // libpq returns null only when it cannot allocate the object; any other failure comes back as a
  // connection with a bad status, which still has to be finished.
  if (!conn) {
    error = "out of memory";
    return nullptr;
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    error = message_of(conn);
    PQfinish(conn);
    return nullptr;
  }
  // From here the wrapper owns conn, so the failure path below closes it through the destructor
  // and must not call PQfinish.
  auto out = std::make_unique<PgConnection>(conn);
  // Notices (such as "relation already exists, skipping") are not for the log.
  if (!out->exec("SET client_min_messages = warning")) {
    error = out->last_error();
    return nullptr;
  }
  return out;
}

}  // namespace server
