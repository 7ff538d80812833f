// SQLite behind the storage's connection interface: the file in WAL mode so
// readers never wait for the writer, a busy timeout so that concurrent writers
// queue instead of failing, and every statement prepared once and kept.
#include <sqlite3.h>

#include <map>

#include "server/sql_connection.h"

namespace server {
namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

class SqliteConnection final : public SqlConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override {
    for (auto& [id, stmt] : prepared_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  std::optional<std::vector<SqlRow>> run(const SqlStatement& statement,
                                         const std::vector<SqlParam>& params) override {
    sqlite3_stmt* stmt = prepared(statement);
    if (!stmt) return std::nullopt;
    if (!bind(stmt, params)) return finish(stmt, false);
    std::vector<SqlRow> rows;
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return finish(stmt, false);
      rows.push_back(row_of(stmt));
    }
    finish(stmt, true);
    return rows;
  }

  bool each_row(const SqlStatement& statement, const std::vector<SqlParam>& params,
                const std::function<void(const SqlRow&)>& row) override {
    sqlite3_stmt* stmt = prepared(statement);
    if (!stmt) return false;
    if (!bind(stmt, params)) return bool(finish(stmt, false));
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return bool(finish(stmt, false));
      row(row_of(stmt));
    }
    finish(stmt, true);
    return true;
  }

  bool exec(const std::string& sql) override {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) error_ = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return rc == SQLITE_OK;
  }

  std::string begin_migration() const override { return "BEGIN IMMEDIATE"; }
  bool broken() const override { return false; }
  std::string last_error() const override { return error_; }

 private:
  sqlite3_stmt* prepared(const SqlStatement& statement) {
    auto it = prepared_.find(statement.id);
    if (it != prepared_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, statement.text, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
      return nullptr;
    }
    prepared_[statement.id] = stmt;
    return stmt;
  }

  bool bind(sqlite3_stmt* stmt, const std::vector<SqlParam>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
      const int at = int(i) + 1;
      int rc;
      if (const auto* n = std::get_if<int64_t>(&params[i])) {
        rc = sqlite3_bind_int64(stmt, at, *n);
      } else {
        const auto& s = std::get<std::string>(params[i]);
        rc = sqlite3_bind_text(stmt, at, s.data(), int(s.size()), SQLITE_TRANSIENT);
      }
      if (rc != SQLITE_OK) return false;
    }
    return true;
  }

  static SqlRow row_of(sqlite3_stmt* stmt) {
    SqlRow row;
    const int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
        row.emplace_back();
        continue;
      }
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      row.emplace_back(std::string(text, size_t(sqlite3_column_bytes(stmt, c))));
    }
    return row;
  }

  std::optional<std::vector<SqlRow>> finish(sqlite3_stmt* stmt, bool ok) {
    if (!ok) error_ = sqlite3_errmsg(db_);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return std::nullopt;
  }

  sqlite3* db_;
  std::map<int, sqlite3_stmt*> prepared_;
  std::string error_;
};

}  // namespace

std::unique_ptr<SqlConnection> connect_sqlite(const std::string& path, std::string& error) {
  // SQLite counts the memory it takes under one lock for the whole process,
  // which every connection's thread then waits on; nothing here reads it.
  static const int uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)uncounted;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
  auto conn = std::make_unique<SqliteConnection>(db);
  // WAL lets many readers run beside one writer; NORMAL syncing is safe in WAL
  // (a power cut may lose the last commits, never the file).
  static const SqlStatement WAL{-1, "PRAGMA journal_mode=WAL"};
  const auto mode = conn->run(WAL, {});
  if (!mode || mode->empty() || mode->front().empty() || mode->front()[0] != "wal") {
    error = "cannot switch " + path + " to WAL mode: " + conn->last_error();
    return nullptr;
  }
  // Commits never copy the log back into the file themselves: the store does
  // that off the request path (a checkpoint syncs the disk and may take long).
  if (!conn->exec("PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0")) {
    error = conn->last_error();
    return nullptr;
  }
  return conn;
}

// SQLite's online backup: the copy is taken in steps, letting the service's
// writers in between, and is a consistent database of its own when done.
bool copy_sqlite(const std::string& db, const std::string& to, std::string& error) {
  constexpr int PAGES_PER_STEP = 256;
  constexpr int PAUSE_MS = 5;
  sqlite3* from = nullptr;
  sqlite3* copy = nullptr;
  const auto fail = [&](sqlite3* which) {
    error = which ? sqlite3_errmsg(which) : "out of memory";
    sqlite3_close(copy);
    sqlite3_close(from);
    return false;
  };
  if (sqlite3_open_v2(db.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return fail(from);
  if (sqlite3_open_v2(to.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    return fail(copy);
  sqlite3_backup* backup = sqlite3_backup_init(copy, "main", from, "main");
  if (!backup) return fail(copy);
  int rc;
  do {
    rc = sqlite3_backup_step(backup, PAGES_PER_STEP);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(PAUSE_MS);
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return fail(copy);
  sqlite3_close(copy);
  sqlite3_close(from);
  return true;
}

}  // namespace server
