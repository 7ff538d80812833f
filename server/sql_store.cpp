// The storage written once for both databases: a pool of connections (one per
// request in flight, made when first needed), the statements of the service,
// and the migrations run at start-up; for SQLite, one writer in batches and
// the post log that takes the posts kept before they are folded in.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "server/metrics.h"
#include "server/schema.h"
#include "server/sql_connection.h"
#include "server/store.h"

namespace server {
namespace {

// A barred player's post keeps nothing, as if it were not faster.
constexpr SqlStatement SUBMIT{
    1,
    "INSERT INTO scores (game, board, player, name, score, meta, version, posted, verified)"
    " SELECT CAST($1 AS TEXT), CAST($2 AS TEXT), CAST($3 AS TEXT), CAST($4 AS TEXT),"
    " CAST($5 AS BIGINT), CAST($6 AS TEXT), CAST($7 AS TEXT), CAST($8 AS BIGINT),"
    " CAST($9 AS INTEGER)"
    " WHERE NOT EXISTS (SELECT 1 FROM barred WHERE player = $3)"
    " ON CONFLICT (game, board, player) DO UPDATE SET name = excluded.name,"
    " score = excluded.score, meta = excluded.meta, version = excluded.version,"
    " posted = excluded.posted, verified = excluded.verified"
    " WHERE excluded.score < scores.score"
    " RETURNING score"};
constexpr SqlStatement TOP{2,
                           "SELECT player, name, score, meta FROM scores"
                           " WHERE game = $1 AND board = $2"
                           " ORDER BY score, posted, player LIMIT $3"};
constexpr SqlStatement FIND{3,
                            "SELECT score, posted FROM scores"
                            " WHERE game = $1 AND board = $2 AND player = $3"};
constexpr SqlStatement AHEAD{4,
                             "SELECT COUNT(*) FROM scores WHERE game = $1 AND board = $2"
                             " AND (score, posted, player) < ($3, $4, $5)"};
constexpr SqlStatement TOTAL{5, "SELECT COUNT(*) FROM scores WHERE game = $1 AND board = $2"};
constexpr SqlStatement FEEDBACK_ADD{
    6, "INSERT INTO feedback (posted, game, version, info, message) VALUES ($1, $2, $3, $4, $5)"};
constexpr SqlStatement FEEDBACK_LIST{
    7, "SELECT posted, game, version, info, message FROM feedback ORDER BY posted DESC LIMIT $1"};
// Feedback is kept to the newest FEEDBACK_KEPT rows, so that posting it
// cannot fill the disk.
constexpr int64_t FEEDBACK_KEPT = 10000;
constexpr SqlStatement FEEDBACK_TRIM{
    13,
    "DELETE FROM feedback WHERE posted < (SELECT posted FROM feedback ORDER BY posted DESC"
    " LIMIT 1 OFFSET $1)"};
constexpr SqlStatement SETTING_GET{8, "SELECT value FROM settings WHERE setting = $1"};
constexpr SqlStatement SETTING_SET{9,
                                   "INSERT INTO settings (setting, value) VALUES ($1, $2)"
                                   " ON CONFLICT (setting) DO UPDATE SET value = excluded.value"};
constexpr SqlStatement MIGRATED{10, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations"};
constexpr SqlStatement MIGRATION_DONE{11, "INSERT INTO schema_migrations (version) VALUES ($1)"};
constexpr SqlStatement KEYS{12,
                            "SELECT score, posted, player FROM scores"
                            " WHERE game = $1 AND board = $2 ORDER BY score, posted, player"};

constexpr SqlStatement RUN_CLAIM{
    14,
    "INSERT INTO runs (game, run, board, player, posted) VALUES ($1, $2, $3, $4, $5)"
    " ON CONFLICT (game, run) DO UPDATE SET run = excluded.run RETURNING player"};
constexpr SqlStatement RUN_PRUNE{15, "DELETE FROM runs WHERE posted < $1"};
// A run matters while its board takes posts (two days at most); then it is let go.
constexpr int64_t RUNS_KEPT_US = 4LL * 86400 * 1000000;
constexpr int RUN_PRUNE_EVERY = 256;  // claims between prunings

constexpr SqlStatement PING{16, "SELECT 1"};
constexpr SqlStatement KEYS_SINCE{21,
                                  "SELECT score, posted, player FROM scores"
                                  " WHERE game = $1 AND board = $2 AND posted >= $3"};
constexpr SqlStatement REMOVE_ROW{17,
                                  "DELETE FROM scores WHERE game = $1 AND board = $2"
                                  " AND player = $3 RETURNING score"};
constexpr SqlStatement REMOVE_RUNS{18,
                                   "DELETE FROM runs WHERE game = $1 AND board = $2"
                                   " AND player = $3 RETURNING run"};
constexpr SqlStatement BAR{19,
                           "INSERT INTO barred (player, since) VALUES ($1, $2)"
                           " ON CONFLICT (player) DO NOTHING RETURNING player"};
constexpr SqlStatement UNBAR{20, "DELETE FROM barred WHERE player = $1 RETURNING player"};

// A run's record is kept while its row stands among the board's first
// KEPT_RUNS_PER_BOARD ($8): the rows ahead of it are counted only that far.
constexpr SqlStatement KEEP_RUN{
    22,
    "INSERT INTO kept_runs (game, board, player, day, score, posted, record)"
    " SELECT CAST($1 AS TEXT), CAST($2 AS TEXT), CAST($3 AS TEXT), CAST($4 AS TEXT),"
    " CAST($5 AS BIGINT), CAST($6 AS BIGINT), CAST($7 AS TEXT)"
    " WHERE (SELECT COUNT(*) FROM (SELECT 1 FROM scores WHERE game = $1 AND board = $2"
    " AND (score, posted, player) < ($5, $6, $3) LIMIT $8) AS ahead) < $8"
    " ON CONFLICT (game, board, player) DO UPDATE SET day = excluded.day,"
    " score = excluded.score, posted = excluded.posted, record = excluded.record"
    " RETURNING player"};
// The records of the rows after the last one that keeps its record ($3, from 0).
constexpr SqlStatement TRIM_KEPT_RUNS{
    23,
    "DELETE FROM kept_runs WHERE game = $1 AND board = $2 AND (score, posted, player) >"
    " (SELECT score, posted, player FROM scores WHERE game = $1 AND board = $2"
    " ORDER BY score, posted, player LIMIT 1 OFFSET $3)"};
constexpr SqlStatement FORGET_RUN{24,
                                  "DELETE FROM kept_runs WHERE game = $1 AND board = $2"
                                  " AND player = $3"};
// A record shows only beside the time and post it was kept with.
constexpr SqlStatement KEPT_RUN_AT{
    25,
    "SELECT s.player, s.name, s.score, s.meta, s.version, k.record FROM scores s"
    " LEFT JOIN kept_runs k ON k.game = s.game AND k.board = s.board AND k.player = s.player"
    " AND k.score = s.score AND k.posted = s.posted"
    " WHERE s.game = $1 AND s.board = $2 ORDER BY s.score, s.posted, s.player LIMIT 1 OFFSET $3"};
constexpr SqlStatement DROP_KEPT_RUNS{26, "DELETE FROM kept_runs WHERE day < $1 RETURNING day"};

// Ids from 60 on, apart from the others' as they grow.
constexpr SqlStatement TRANSFER_ADD{
    60,
    "INSERT INTO transfers (code, game, save, player, name, expires)"
    " VALUES ($1, $2, $3, $4, $5, $6)"};
constexpr SqlStatement TRANSFER_PRUNE{61, "DELETE FROM transfers WHERE expires <= $1"};
constexpr SqlStatement TRANSFER_TAKE{62,
                                     "DELETE FROM transfers WHERE code = $1 AND game = $2"
                                     " RETURNING save, player, name, expires"};

// SQLite: a post that is kept is first written to the post log, a small
// file beside the database that takes it in a few appended pages, and is
// answered once that is committed; the log is folded into the scores now and
// then, many posts to a transaction. Folding a post twice changes nothing (a
// post is kept only when faster), so a fold cut short is simply done again.
constexpr SqlStatement BEST_AND_BARRED{
    40,
    "SELECT (SELECT score FROM scores WHERE game = $1 AND board = $2 AND player = $3),"
    " EXISTS (SELECT 1 FROM barred WHERE player = $3)"};
// The ids only grow (never used twice), so forgetting the posts folded can
// never take a newer one.
constexpr const char* LOG_SCHEMA =
    "CREATE TABLE IF NOT EXISTS posts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " game TEXT NOT NULL,"
    " board TEXT NOT NULL,"
    " player TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " score BIGINT NOT NULL,"
    " meta TEXT NOT NULL,"
    " version TEXT NOT NULL,"
    " posted BIGINT NOT NULL,"
    " verified INTEGER NOT NULL)";
// A post from the log was looked at when it came: a player barred since
// keeps the posts made before.
constexpr SqlStatement FOLD{
    46,
    "INSERT INTO scores (game, board, player, name, score, meta, version, posted, verified)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"
    " ON CONFLICT (game, board, player) DO UPDATE SET name = excluded.name,"
    " score = excluded.score, meta = excluded.meta, version = excluded.version,"
    " posted = excluded.posted, verified = excluded.verified"
    " WHERE excluded.score < scores.score"};
constexpr SqlStatement LOG_POST{
    41,
    "INSERT INTO posts (game, board, player, name, score, meta, version, posted, verified)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"};
constexpr SqlStatement LOG_UNFOLDED{42,
                                    "SELECT id, game, board, player, name, score, meta, version,"
                                    " posted, verified FROM posts ORDER BY id LIMIT $1"};
constexpr SqlStatement LOG_FORGET{43, "DELETE FROM posts WHERE id <= $1"};
constexpr SqlStatement LOG_ANY{44, "SELECT EXISTS (SELECT 1 FROM posts)"};
constexpr SqlStatement LOG_DROP{45,
                                "DELETE FROM posts WHERE game = $1 AND board = $2 AND player = $3"};
constexpr int64_t FOLD_MAX = 16384;  // posts folded in one transaction at most
constexpr auto FOLD_EVERY = std::chrono::milliseconds(500);
// The writer reads and changes pages all over the scores; the readers mostly
// read the boards once, into memory.
constexpr const char* WRITER_CACHE = "PRAGMA cache_size=-32768";

// A batch's transaction, prepared once like the statements in it.
constexpr SqlStatement BEGIN_WRITE{47, "BEGIN IMMEDIATE"};
constexpr SqlStatement COMMIT_WRITE{48, "COMMIT"};

std::string log_path_of(const std::string& db) {
  return db + "-posts";
}

// A lost database is tried again after a pause that doubles from the first
// to the longest, each shortened by up to half at random so that several
// instances do not knock at once.
constexpr std::chrono::milliseconds RETRY_FIRST{100};
constexpr std::chrono::milliseconds RETRY_LONGEST{5000};

std::optional<int64_t> int_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  int64_t v = 0;
  const char* end = text->data() + text->size();
  auto [p, ec] = std::from_chars(text->data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

std::string text_of(const std::optional<std::string>& text) {
  return text ? *text : "";
}

// libpq's messages span lines; a log line does not.
std::string one_line(const std::string& message) {
  std::string out;
  for (char c : message) {
    if (c == '\n' || c == '\t' || c == '\r') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

using Connector = std::unique_ptr<SqlConnection> (*)(const std::string&, std::string&);

// Connections are made on demand up to a cap; a request waits for a free one
// beyond it. A connection found broken is dropped with the idle ones (a
// database restart cuts them all). While the database is lost, one request at
// a time tries it again, once its back-off has passed; the others are told at
// once that there is no connection, so an outage costs neither a connection
// per request nor a log line per request: one line when it goes, one when it
// comes back.
class Pool {
 public:
  using Clock = std::chrono::steady_clock;

  Pool(Connector connect, std::string target, size_t cap)
      : connect_(connect), target_(std::move(target)), cap_(cap) {}

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<SqlConnection> conn) : pool_(pool), conn_(std::move(conn)) {}
    ~Lease() { pool_.give_back(std::move(conn_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqlConnection* operator->() { return conn_.get(); }
    SqlConnection& operator*() { return *conn_; }
    explicit operator bool() const { return bool(conn_); }

   private:
    Pool& pool_;
    std::unique_ptr<SqlConnection> conn_;
  };

  Lease take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !idle_.empty() || open_ < cap_ || down_; });
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(conn));
    }
    if (down_ && (probing_ || Clock::now() < next_try_)) return Lease(*this, nullptr);
    if (open_ >= cap_) return Lease(*this, nullptr);
    const bool probe = down_;
    probing_ = probe;
    ++open_;
    lock.unlock();
    std::string error;
    metrics().db_connect_attempts.fetch_add(1, std::memory_order_relaxed);
    auto conn = connect_(target_, error);
    lock.lock();
    if (probe) probing_ = false;
    if (!conn) {
      connect_error_ = error;
      --open_;
      failed(error);
    } else if (down_) {
      came_back();
    }
    ready_.notify_all();
    return Lease(*this, std::move(conn));
  }

  // A statement failed on a connection that is now broken.
  void lost(const std::string& error) {
    std::lock_guard lock(mutex_);
    open_ -= std::min(open_, idle_.size());
    idle_.clear();
    if (!down_) going_down(error, Clock::now());
    ready_.notify_all();
  }

  std::string connect_error() {
    std::lock_guard lock(mutex_);
    return connect_error_;
  }

 private:
  // Under the lock.
  void going_down(const std::string& error, Clock::time_point now) {
    down_ = true;
    down_since_ = now;
    delay_ = Clock::duration::zero();  // the first try again is at once
    next_try_ = now;
    metrics().db_up.store(0);
    std::fprintf(stderr, "quellmark-server: database lost: %s (trying again with back-off)\n",
                 one_line(error).c_str());
  }

  void failed(const std::string& error) {
    metrics().db_errors.fetch_add(1, std::memory_order_relaxed);
    const auto now = Clock::now();
    if (!down_) {
      going_down(error, now);
    }
    delay_ = delay_ == Clock::duration::zero()
                 ? Clock::duration(RETRY_FIRST)
                 : std::min<Clock::duration>(delay_ * 2, Clock::duration(RETRY_LONGEST));
    jitter_ ^= jitter_ << 13;
    jitter_ ^= jitter_ >> 7;
    jitter_ ^= jitter_ << 17;
    const double share = 0.5 + 0.5 * double(jitter_ % 1000) / 1000.0;
    next_try_ = now + std::chrono::duration_cast<Clock::duration>(delay_ * share);
  }

  void came_back() {
    down_ = false;
    metrics().db_up.store(1);
    metrics().db_reconnects.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "quellmark-server: database back after %.1f s\n",
                 std::chrono::duration<double>(Clock::now() - down_since_).count());
  }

  void give_back(std::unique_ptr<SqlConnection> conn) {
    if (!conn) return;
    std::lock_guard lock(mutex_);
    if (conn->broken()) {
      if (open_ > 0) --open_;
    } else {
      idle_.push_back(std::move(conn));
    }
    ready_.notify_one();
  }

  Connector connect_;
  std::string target_;
  std::string connect_error_;
  size_t cap_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::unique_ptr<SqlConnection>> idle_;
  size_t open_ = 0;
  bool down_ = false;
  bool probing_ = false;
  Clock::time_point down_since_{};
  Clock::time_point next_try_{};
  Clock::duration delay_{};
  uint64_t jitter_ = uint64_t(Clock::now().time_since_epoch().count()) | 1;
};

// One SQLite file's writes, made by a connection of their own (whose page
// cache then stays warm: a commit by another connection would empty it).
// SQLite takes one writer at a time, and a writer that finds the file locked
// sleeps in steps of milliseconds. Writes here are committed in batches
// instead: whatever is waiting when the last commit is done goes in one
// transaction, made by the first of its requests, and each request gets its
// answer once that transaction is committed, so a reply never tells of a
// write that is not in the file. Many writes at once then cost one commit.
class Batches {
 public:
  using Work = std::function<bool(SqlConnection&)>;

  Batches(Connector connect, std::string target, const char* setup)
      : connect_(connect), target_(std::move(target)), setup_(setup) {}

  std::optional<std::vector<SqlRow>> write(const SqlStatement& statement,
                                           const std::vector<SqlParam>& params) {
    Write w;
    w.statement = &statement;
    w.params = &params;
    take_turn(w);
    return std::move(w.result);
  }

  // Runs work in a transaction with the writes waiting beside it; whether it
  // did all it meant to and was committed.
  bool in_transaction(const Work& work) {
    Write w;
    w.work = &work;
    take_turn(w);
    return w.worked;
  }

  // Runs work between transactions, while no write is made.
  bool alone(const Work& work) {
    Write w;
    w.work = &work;
    w.alone = true;
    take_turn(w);
    return w.worked;
  }

 private:
  struct Write {
    const SqlStatement* statement = nullptr;
    const std::vector<SqlParam>* params = nullptr;
    const Work* work = nullptr;
    bool alone = false;
    std::optional<std::vector<SqlRow>> result;
    bool worked = false;
    bool done = false;
    std::condition_variable woken;  // each waiter is woken alone
  };

  // The first writer to find nobody committing commits everything waiting,
  // its own write among it; the others wait to be answered, or to be next.
  static constexpr int TURN_BATCHES_MAX = 8;
  void take_turn(Write& w) {
    std::unique_lock lock(mutex_);
    waiting_.push_back(&w);
    while (!w.done) {
      if (committing_) {
        w.woken.wait(lock);
        continue;
      }
      // The one committing goes on with the writes that came meanwhile, a
      // few batches at most: handing the turn to a waiting thread would add
      // that thread's waking to every batch.
      committing_ = true;
      for (int round = 0; round < TURN_BATCHES_MAX && !waiting_.empty(); ++round) {
        const std::vector<Write*> batch = next_batch();
        lock.unlock();
        commit(batch);
        lock.lock();
        for (Write* b : batch) {
          b->done = true;
          if (b != &w) b->woken.notify_one();
        }
      }
      committing_ = false;
      if (!waiting_.empty()) waiting_.front()->woken.notify_one();
    }
  }

  // Under the lock: the writes up to the first that wants to be alone, or that one.
  std::vector<Write*> next_batch() {
    constexpr size_t BATCH_MAX = 512;
    size_t n = 0;
    if (waiting_.front()->alone) {
      n = 1;
    } else {
      while (n < waiting_.size() && n < BATCH_MAX && !waiting_[n]->alone) ++n;
    }
    std::vector<Write*> batch(waiting_.begin(), waiting_.begin() + long(n));
    waiting_.erase(waiting_.begin(), waiting_.begin() + long(n));
    return batch;
  }

  void failed(const char* what) {
    metrics().db_errors.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "quellmark-server: database: %s: %s\n", what,
                 one_line(conn_ ? conn_->last_error() : connect_error_).c_str());
  }

  // Only the committing request uses the connection.
  bool connected() {
    if (conn_) return true;
    connect_error_.clear();
    conn_ = connect_(target_, connect_error_);
    if (conn_ && setup_ && !conn_->exec(setup_)) conn_.reset();
    if (!conn_) failed("connect");
    return bool(conn_);
  }

  void commit(const std::vector<Write*>& batch) {
    if (!connected()) return;
    SqlConnection& conn = *conn_;
    if (batch.size() == 1 && batch.front()->alone) {
      batch.front()->worked = (*batch.front()->work)(conn);
      return;
    }
    if (!conn.run(BEGIN_WRITE, {})) return failed("begin");
    for (Write* w : batch) {
      if (w->work) {
        w->worked = (*w->work)(conn);
      } else {
        w->result = conn.run(*w->statement, *w->params);
        if (!w->result) failed("write");
      }
    }
    if (conn.run(COMMIT_WRITE, {})) return;
    failed("commit");
    conn.exec("ROLLBACK");
    for (Write* w : batch) {
      w->result.reset();
      w->worked = false;
    }
  }

  Connector connect_;
  std::string target_;
  const char* setup_;
  std::unique_ptr<SqlConnection> conn_;
  std::string connect_error_;
  std::mutex mutex_;
  std::vector<Write*> waiting_;
  bool committing_ = false;
};

class SqlStore final : public Store {
 public:
  // SQLite (one_writer) writes through a connection of its own, and takes
  // posts through the post log; PostgreSQL takes every statement on any
  // connection of the pool.
  SqlStore(Connector connect, std::string target, size_t connections, bool one_writer)
      : pool_(connect, target, connections), target_(target), one_writer_(one_writer) {
    if (!one_writer_) return;
    main_ = std::make_unique<Batches>(connect, target, WRITER_CACHE);
    log_ = std::make_unique<Batches>(connect, log_path_of(target), nullptr);
    log_reads_ = std::make_unique<Pool>(connect, log_path_of(target), 4);
  }

  // What is still in the post log is folded in, so that it is left empty.
  ~SqlStore() override {
    if (!folder_.joinable()) return;
    {
      std::lock_guard lock(stop_mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    folder_.join();
    fold_all();
    checkpoint();
  }

  // Makes the post log when there is none, folds in what a service that
  // ended left in it, and starts folding now and then.
  bool open_log(std::string& error) {
    if (!one_writer_) return true;
    const Batches::Work schema = [](SqlConnection& c) { return c.exec(LOG_SCHEMA); };
    if (!log_->alone(schema) || !fold_all()) {
      error = "cannot read or write the post log " + log_path_of(target_);
      return false;
    }
    folder_ = std::thread([this] { fold_now_and_then(); });
    return true;
  }

  bool migrate(std::string& error) {
    auto conn = pool_.take();
    if (!conn) {
      error = pool_.connect_error();
      return false;
    }
    const auto fail = [&] {
      error = conn->last_error();
      conn->exec("ROLLBACK");
      return false;
    };
    if (!conn->exec(conn->begin_migration())) return fail();
    if (!conn->exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)"))
      return fail();
    const auto done = conn->run(MIGRATED, {});
    if (!done || done->empty()) return fail();
    const int64_t have = int_of(done->front()[0]).value_or(0);
    for (const auto& m : MIGRATIONS) {
      if (m.version <= have) continue;
      if (!conn->exec(m.sql) || !conn->run(MIGRATION_DONE, {int64_t(m.version)})) return fail();
    }
    if (!conn->exec("COMMIT")) return fail();
    return true;
  }

  std::optional<bool> submit(const ScoreRow& row) override {
    if (one_writer_) return post_to_log(row);
    const auto rows = run(SUBMIT, {row.game, row.board, row.player, row.name, row.tenths, row.meta,
                                   row.version, row.posted_us, int64_t(row.verified ? 1 : 0)});
    if (!rows) return std::nullopt;
    return !rows->empty();
  }

  std::optional<std::vector<TopEntry>> top(const std::string& game, const std::string& board,
                                           int limit) override {
    if (!settle()) return std::nullopt;
    const auto rows = run(TOP, {game, board, int64_t(limit)});
    if (!rows) return std::nullopt;
    std::vector<TopEntry> out;
    for (const auto& r : *rows) {
      const auto tenths = int_of(r[2]);
      if (!tenths) return std::nullopt;
      out.push_back({text_of(r[0]), text_of(r[1]), *tenths, text_of(r[3])});
    }
    return out;
  }

  std::optional<std::optional<RankKey>> find(const std::string& game, const std::string& board,
                                             const std::string& player) override {
    if (!settle()) return std::nullopt;
    const auto rows = run(FIND, {game, board, player});
    if (!rows) return std::nullopt;
    if (rows->empty()) return std::optional<RankKey>();
    const auto tenths = int_of(rows->front()[0]);
    const auto posted = int_of(rows->front()[1]);
    if (!tenths || !posted) return std::nullopt;
    return std::optional<RankKey>(RankKey{*tenths, *posted, player});
  }

  std::optional<int64_t> ahead_of(const std::string& game, const std::string& board,
                                  const RankKey& key) override {
    if (!settle()) return std::nullopt;
    return count(AHEAD, {game, board, key.tenths, key.posted_us, key.player});
  }

  std::optional<int64_t> total(const std::string& game, const std::string& board) override {
    if (!settle()) return std::nullopt;
    return count(TOTAL, {game, board});
  }

  std::optional<std::vector<RankKey>> board_keys(const std::string& game,
                                                 const std::string& board) override {
    if (!settle()) return std::nullopt;
    const auto rows = run(KEYS, {game, board});
    if (!rows) return std::nullopt;
    std::vector<RankKey> keys;
    keys.reserve(rows->size());
    for (const auto& r : *rows) {
      const auto tenths = int_of(r[0]);
      const auto posted = int_of(r[1]);
      if (!tenths || !posted) return std::nullopt;
      keys.push_back({*tenths, *posted, text_of(r[2])});
    }
    return keys;
  }

  bool each_key(const std::string& game, const std::string& board, int64_t posted_from_us,
                const std::function<void(const RankKey&)>& key) override {
    if (!settle()) return false;
    auto conn = pool_.take();
    if (!conn) return false;
    bool readable = true;
    RankKey k;
    const auto each = [&](const SqlRow& r) {
      const auto tenths = int_of(r[0]);
      const auto posted = int_of(r[1]);
      if (!tenths || !posted || !r[2]) {
        readable = false;
        return;
      }
      k.tenths = *tenths;
      k.posted_us = *posted;
      k.player = *r[2];
      key(k);
    };
    const bool whole = posted_from_us == INT64_MIN;
    const bool ok = whole ? conn->each_row(KEYS, {game, board}, each)
                          : conn->each_row(KEYS_SINCE, {game, board, posted_from_us}, each);
    if (ok) return readable;
    failed(conn);
    return false;
  }

  std::optional<std::string> claim_run(const std::string& game, const std::string& board,
                                       const std::string& run, const std::string& player,
                                       int64_t now_us) override {
    const auto rows = write(RUN_CLAIM, {game, run, board, player, now_us});
    if (!rows || rows->empty() || rows->front().empty() || !rows->front()[0]) return std::nullopt;
    if (claims_.fetch_add(1) % RUN_PRUNE_EVERY == 0) write(RUN_PRUNE, {now_us - RUNS_KEPT_US});
    return *rows->front()[0];
  }

  bool keep_run(const ScoreRow& row, const std::string& record) override {
    constexpr std::string_view DAILY = "daily:";
    if (row.board.rfind(DAILY, 0) != 0) return true;  // only a day's run has a record
    // The places are counted on the scores, so the posts still in the log go in first
    // (the service asks this only of a row among a board's first hundred).
    if (!settle()) return false;
    if (record.empty()) {
      // The time may still push another row's run out.
      if (!write(FORGET_RUN, {row.game, row.board, row.player})) return false;
    } else {
      const auto kept =
          write(KEEP_RUN, {row.game, row.board, row.player, row.board.substr(DAILY.size()),
                           row.tenths, row.posted_us, record, int64_t(KEPT_RUNS_PER_BOARD)});
      if (!kept) return false;
      if (kept->empty()) return true;  // not among the first: nothing is pushed out
    }
    return bool(write(TRIM_KEPT_RUNS, {row.game, row.board, int64_t(KEPT_RUNS_PER_BOARD - 1)}));
  }

  std::optional<std::optional<KeptRun>> kept_run(const std::string& game, const std::string& board,
                                                 int64_t rank) override {
    if (!settle()) return std::nullopt;
    const auto rows = run(KEPT_RUN_AT, {game, board, rank - 1});
    if (!rows) return std::nullopt;
    if (rows->empty()) return std::optional<KeptRun>();
    const SqlRow& r = rows->front();
    const auto tenths = int_of(r[2]);
    if (!tenths) return std::nullopt;
    return std::optional<KeptRun>(KeptRun{text_of(r[0]), text_of(r[1]), *tenths, text_of(r[3]),
                                          text_of(r[4]), text_of(r[5])});
  }

  std::optional<int64_t> drop_kept_runs_before(const std::string& first_day) override {
    const auto rows = write(DROP_KEPT_RUNS, {first_day});
    if (!rows) return std::nullopt;
    return int64_t(rows->size());
  }

  // Counting a board's times here would read it whole; the ranks in memory do it.
  std::optional<std::optional<TimeHistogram>> histogram(const std::string&,
                                                        const std::string&) override {
    return std::optional<TimeHistogram>();
  }

  bool add_transfer(const TransferRow& row, int64_t now_us) override {
    // The games whose time ran out go first; a failure there is caught up by the next one.
    write(TRANSFER_PRUNE, {now_us});
    return bool(write(TRANSFER_ADD,
                      {row.code_hash, row.game, row.save, row.player, row.name, row.expires_us}));
  }

  std::optional<std::optional<TransferRow>> take_transfer(const std::string& game,
                                                          const std::string& code_hash) override {
    const auto rows = write(TRANSFER_TAKE, {code_hash, game});
    if (!rows) return std::nullopt;
    if (rows->empty()) return std::optional<TransferRow>();
    const auto& r = rows->front();
    TransferRow row;
    row.game = game;
    row.code_hash = code_hash;
    row.save = text_of(r[0]);
    row.player = text_of(r[1]);
    row.name = text_of(r[2]);
    row.expires_us = int_of(r[3]).value_or(0);
    return std::optional<TransferRow>(std::move(row));
  }

  bool add_feedback(const FeedbackRow& row) override {
    if (!write(FEEDBACK_ADD, {row.posted_us, row.game, row.version, row.info, row.text}))
      return false;
    // The row is in; a failed trim is caught up by the next one.
    write(FEEDBACK_TRIM, {FEEDBACK_KEPT - 1});
    return true;
  }

  std::optional<std::vector<FeedbackRow>> feedback(int limit) override {
    const auto rows = run(FEEDBACK_LIST, {int64_t(limit)});
    if (!rows) return std::nullopt;
    std::vector<FeedbackRow> out;
    for (const auto& r : *rows) {
      out.push_back(
          {int_of(r[0]).value_or(0), text_of(r[1]), text_of(r[2]), text_of(r[3]), text_of(r[4])});
    }
    return out;
  }

  std::optional<std::optional<std::string>> setting(const std::string& key) override {
    const auto rows = run(SETTING_GET, {key});
    if (!rows) return std::nullopt;
    if (rows->empty() || !rows->front()[0]) return std::optional<std::string>();
    return std::optional<std::string>(*rows->front()[0]);
  }

  bool set_setting(const std::string& key, const std::string& value) override {
    return bool(write(SETTING_SET, {key, value}));
  }

  bool healthy() override {
    const auto rows = run(PING, {});
    return rows && !rows->empty();
  }

  std::optional<Removed> remove(const std::string& game, const std::string& board,
                                const std::string& player) override {
    if (one_writer_) return remove_with_log(game, board, player);
    const auto rows = write(REMOVE_ROW, {game, board, player});
    if (!rows) return std::nullopt;
    const auto runs = write(REMOVE_RUNS, {game, board, player});
    if (!runs || !write(FORGET_RUN, {game, board, player})) return std::nullopt;
    if (!rows->empty() &&
        !write(SETTING_SET,
               {std::string(REMOVALS_SETTING),
                std::to_string(std::chrono::system_clock::now().time_since_epoch().count())}))
      return std::nullopt;
    return Removed{int64_t(rows->size()), int64_t(runs->size())};
  }

  std::optional<bool> set_barred(const std::string& player, bool barred, int64_t now_us) override {
    const auto rows = barred ? write(BAR, {player, now_us}) : write(UNBAR, {player});
    if (!rows) return std::nullopt;
    return !rows->empty();
  }

 private:
  struct Pending {
    int64_t tenths;
    uint64_t generation;  // the folds begun before it was posted
  };

  static std::string pending_key(const std::string& game, const std::string& board,
                                 const std::string& player) {
    return game + '\n' + board + '\n' + player;
  }

  // A post is kept when it is faster than the player's row and than any post
  // of theirs still in the log (and the player is not barred); only then is
  // it written, to the log. Posts of one player racing each other may both
  // be logged; the fold keeps the faster.
  std::optional<bool> post_to_log(const ScoreRow& row) {
    const std::string key = pending_key(row.game, row.board, row.player);
    std::optional<int64_t> best;
    {
      // Looked at before the row: a fold ends by forgetting what it folded.
      std::lock_guard lock(pending_mutex_);
      if (const auto it = pending_.find(key); it != pending_.end()) best = it->second.tenths;
    }
    const auto rows = run(BEST_AND_BARRED, {row.game, row.board, row.player});
    if (!rows || rows->empty() || rows->front().size() < 2) return std::nullopt;
    const auto& kept = rows->front()[0];
    if (kept && !int_of(kept)) return std::nullopt;
    if (rows->front()[1] == std::optional<std::string>("1")) return false;  // barred
    if (kept) best = best ? std::min(*best, *int_of(kept)) : *int_of(kept);
    if (best && row.tenths >= *best) return false;
    std::optional<Pending> was;
    {
      std::lock_guard lock(pending_mutex_);
      const auto [it, added] = pending_.try_emplace(key, Pending{row.tenths, generation_});
      if (!added) {
        if (it->second.tenths <= row.tenths) return false;  // a faster one is on its way
        was = it->second;
        it->second = Pending{row.tenths, generation_};
      }
    }
    if (log_->write(LOG_POST, {row.game, row.board, row.player, row.name, row.tenths, row.meta,
                               row.version, row.posted_us, int64_t(row.verified ? 1 : 0)}))
      return true;
    std::lock_guard lock(pending_mutex_);
    if (const auto it = pending_.find(key);
        it != pending_.end() && it->second.tenths == row.tenths) {
      if (was) {
        it->second = *was;
      } else {
        pending_.erase(it);
      }
    }
    return std::nullopt;
  }

  // Before the scores are read: whatever is in the log is folded in.
  bool settle() {
    if (!one_writer_) return true;
    {
      auto reader = log_reads_->take();
      if (!reader) return false;
      const auto any = reader->run(LOG_ANY, {});
      if (!any || any->empty() || any->front().empty()) {
        log_failed(reader->last_error());
        return false;
      }
      if (any->front()[0] != std::optional<std::string>("1")) return true;
    }
    return fold_all();
  }

  bool fold_all() {
    std::lock_guard guard(fold_mutex_);
    for (;;) {
      const auto folded = fold_some();
      if (!folded) return false;
      if (*folded < FOLD_MAX) return true;
    }
  }

  // Folds the oldest posts of the log into the scores in one transaction,
  // then forgets them; how many it folded.
  std::optional<int64_t> fold_some() {
    uint64_t generation;
    {
      std::lock_guard lock(pending_mutex_);
      generation = generation_++;
    }
    int64_t folded = 0, last_id = 0;
    const Batches::Work fold = [&](SqlConnection& c) {
      auto reader = log_reads_->take();
      if (!reader) return false;
      bool applied = true;
      std::vector<SqlParam> params;
      const bool read = reader->each_row(LOG_UNFOLDED, {FOLD_MAX}, [&](const SqlRow& r) {
        const auto id = r.size() == 10 ? int_of(r[0]) : std::nullopt;
        if (!id) return;
        ++folded;
        last_id = *id;
        const auto tenths = int_of(r[5]), posted = int_of(r[8]), verified = int_of(r[9]);
        if (!applied) return;
        if (!tenths || !posted || !verified) {
          std::fprintf(stderr, "quellmark-server: post log: post %lld is unreadable; left out\n",
                       (long long)*id);
          return;
        }
        params = {text_of(r[1]), text_of(r[2]), text_of(r[3]), text_of(r[4]), *tenths,
                  text_of(r[6]), text_of(r[7]), *posted,       *verified};
        if (!c.run(FOLD, params)) applied = false;
      });
      if (!read) log_failed(reader->last_error());
      if (!applied) log_failed(c.last_error());
      return read && applied;
    };
    if (!main_->in_transaction(fold)) return std::nullopt;
    if (last_id > 0 && !log_->write(LOG_FORGET, {last_id})) return std::nullopt;
    std::lock_guard lock(pending_mutex_);
    std::erase_if(pending_,
                  [generation](const auto& p) { return p.second.generation <= generation; });
    return folded;
  }

  // The row goes with the player's posts still in the log, in one
  // transaction of the scores, so that no fold brings it back.
  std::optional<Removed> remove_with_log(const std::string& game, const std::string& board,
                                         const std::string& player) {
    if (!settle()) return std::nullopt;
    Removed removed;
    const Batches::Work work = [&](SqlConnection& c) {
      if (!c.exec("BEGIN IMMEDIATE")) return false;
      const auto rows = c.run(REMOVE_ROW, {game, board, player});
      const auto runs = rows ? c.run(REMOVE_RUNS, {game, board, player}) : std::nullopt;
      const bool ok =
          runs && c.run(FORGET_RUN, {game, board, player}) &&
          log_->write(LOG_DROP, {game, board, player}) &&
          (rows->empty() ||
           c.run(SETTING_SET,
                 {std::string(REMOVALS_SETTING),
                  std::to_string(std::chrono::system_clock::now().time_since_epoch().count())})) &&
          c.exec("COMMIT");
      if (!ok) {
        log_failed(c.last_error());
        c.exec("ROLLBACK");
        return false;
      }
      removed = Removed{int64_t(rows->size()), int64_t(runs->size())};
      return true;
    };
    if (!main_->alone(work)) return std::nullopt;
    return removed;
  }

  // Posts are folded in twice a second, and both files' logs of commits are
  // copied back into them (while nothing is written, so that the copy is
  // whole and the next commit writes from the start of the log again).
  void fold_now_and_then() {
    std::unique_lock lock(stop_mutex_);
    while (!stop_.wait_for(lock, FOLD_EVERY, [this] { return stopping_; })) {
      lock.unlock();
      fold_all();
      checkpoint();
      lock.lock();
    }
  }

  // The post log is written all the time: its copy is made first beside the
  // writes, so that what is left to copy while they wait is little.
  void checkpoint() {
    const Batches::Work passive = [](SqlConnection& c) {
      if (c.exec("PRAGMA wal_checkpoint(PASSIVE)")) return true;
      log_failed(c.last_error());
      return false;
    };
    main_->alone(passive);
    if (auto reader = log_reads_->take()) passive(*reader);
    log_->alone(passive);
  }

  static void log_failed(const std::string& error) {
    metrics().db_errors.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "quellmark-server: database: %s\n", one_line(error).c_str());
  }

  // A statement that failed: a lost connection tells the pool, which backs off and says so
  // once; any other failure is counted and logged.
  void failed(Pool::Lease& conn) {
    if (conn->broken()) {
      pool_.lost(conn->last_error());
      return;
    }
    log_failed(conn->last_error());
  }

  std::optional<std::vector<SqlRow>> run(const SqlStatement& statement,
                                         const std::vector<SqlParam>& params) {
    auto conn = pool_.take();
    if (!conn) return std::nullopt;
    auto rows = conn->run(statement, params);
    if (rows) return rows;
    failed(conn);
    return rows;
  }

  std::optional<std::vector<SqlRow>> write(const SqlStatement& statement,
                                           const std::vector<SqlParam>& params) {
    if (!one_writer_) return run(statement, params);
    return main_->write(statement, params);
  }

  std::optional<int64_t> count(const SqlStatement& statement, const std::vector<SqlParam>& params) {
    const auto rows = run(statement, params);
    if (!rows || rows->empty() || rows->front().empty()) return std::nullopt;
    return int_of(rows->front()[0]);
  }

  Pool pool_;
  std::string target_;
  std::atomic<uint64_t> claims_{0};
  bool one_writer_;
  std::unique_ptr<Batches> main_;  // the scores' writes
  std::unique_ptr<Batches> log_;   // the post log's
  std::unique_ptr<Pool> log_reads_;
  std::mutex fold_mutex_;  // one fold at a time
  std::mutex pending_mutex_;
  std::unordered_map<std::string, Pending> pending_;  // the fastest post of each in the log
  uint64_t generation_ = 0;
  std::thread folder_;
  std::mutex stop_mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
};

}  // namespace

// The copy holds every post answered before it began: the post log is
// folded in first, as by any store that opens the file.
bool backup_sqlite(const std::string& db, const std::string& to, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(db, ec)) {
    error = "there is no database " + db;
    return false;
  }
  if (!std::make_unique<SqlStore>(connect_sqlite, db, 1, true)->open_log(error)) return false;
  return copy_sqlite(db, to, error);
}

bool is_postgres_url(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> open_store(const std::string& db, int connections, std::string& error) {
  const bool postgres = is_postgres_url(db);
  auto store = std::make_unique<SqlStore>(postgres ? connect_postgres : connect_sqlite, db,
                                          size_t(std::max(1, connections)), !postgres);
  if (!store->migrate(error) || !store->open_log(error)) return nullptr;
  return store;
}

}  // namespace server
