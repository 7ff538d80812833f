// What the score service keeps, and the one interface both databases sit
// behind: scores (one best per player per board), the records of each daily
// board's best runs, feedback and settings.
// Every call is safe from any thread; a failed call (the database gone, a
// disk full) returns an empty optional or false and never throws.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

inline constexpr const char* REMOVALS_SETTING = "rows_removed";

// One player's best on one board. Scores are kept in tenths of a second, the
// precision the game posts, so equal times compare equal.
struct ScoreRow {
  std::string game;
  std::string board;
  std::string player;
  std::string name;
  int64_t tenths = 0;
  std::string meta;
  std::string version;
  int64_t posted_us = 0;  // when this best was posted; earlier wins a tie
  bool verified = false;  // the run behind the time was replayed and matched
};

// Where a row stands in a board's order: lower time first, then the earlier
// post, then the lower player id (so no two rows are ever level).
struct RankKey {
  int64_t tenths = 0;
  int64_t posted_us = 0;
  std::string player;
  auto operator<=>(const RankKey&) const = default;
};

struct TopEntry {
  std::string player;
  std::string name;
  int64_t tenths = 0;
  std::string meta;
};

// How many of a daily board's best rows keep the record of their run.
inline constexpr int KEPT_RUNS_PER_BOARD = 100;

// A board's row at some rank, with the record of its run when that is kept.
struct KeptRun {
  std::string player;
  std::string name;
  int64_t tenths = 0;
  std::string meta;
  std::string version;
  std::string record;  // base64, as it was posted; empty when the run is not kept
};

// A board's times counted in buckets: each from its own bound up to the next
// one's (the last open above), together holding every row of the board.
struct TimeBucket {
  int64_t from_tenths = 0;
  int64_t to_tenths = -1;  // -1: no upper bound
  int64_t count = 0;
};
struct TimeHistogram {
  int64_t total = 0;  // the board's rows when it was counted: the buckets' sum
  std::vector<TimeBucket> buckets;
};

struct FeedbackRow {
  int64_t posted_us = 0;
  std::string game;
  std::string version;
  std::string info;
  std::string text;
};

// A game waiting to move to another device (POST /api/transfer): the save as posted
// (base64), the player's id and name, and when it stops waiting. It is found by its
// code's hash; nothing else is kept, no address and no device.
struct TransferRow {
  std::string game;
  std::string code_hash;
  std::string save;
  std::string player;
  std::string name;
  int64_t expires_us = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  // Keeps the row when the player has no score on its board yet or when it is
  // faster than the one kept, and the player is not barred; returns whether it
  // was kept.
  virtual std::optional<bool> submit(const ScoreRow& row) = 0;
  // The best rows of a board in rank order: lower time, then earlier post.
  virtual std::optional<std::vector<TopEntry>> top(const std::string& game,
                                                   const std::string& board, int limit) = 0;
  // The player's row; an empty inner optional when the player has no score.
  virtual std::optional<std::optional<RankKey>> find(const std::string& game,
                                                     const std::string& board,
                                                     const std::string& player) = 0;
  // How many rows of the board stand before the given place.
  virtual std::optional<int64_t> ahead_of(const std::string& game, const std::string& board,
                                          const RankKey& key) = 0;
  virtual std::optional<int64_t> total(const std::string& game, const std::string& board) = 0;
  // Every row's place, in board order.
  virtual std::optional<std::vector<RankKey>> board_keys(const std::string& game,
                                                         const std::string& board) = 0;
  // The places of the rows posted at or after posted_from_us, handed over one
  // at a time (in board order when every row is asked for), so that a board of
  // millions is never held whole; false when the reading failed.
  virtual bool each_key(const std::string& game, const std::string& board, int64_t posted_from_us,
                        const std::function<void(const RankKey&)>& key) = 0;

  // Names the player a run belongs to: the given one when nobody posted the run
  // before, else whoever did. Runs are kept while their boards can still take
  // posts, a few days.
  virtual std::optional<std::string> claim_run(const std::string& game, const std::string& board,
                                               const std::string& run, const std::string& player,
                                               int64_t now_us) = 0;

  // After a verified row was kept by submit: keeps the record of its run when
  // the row stands among the board's first KEPT_RUNS_PER_BOARD, and drops the
  // records of rows it pushed out. An empty record drops the player's kept one
  // (a faster time whose run was not checked).
  virtual bool keep_run(const ScoreRow& row, const std::string& record) = 0;
  // The row at a rank of a board (from 1, in board order) and its kept record;
  // an empty inner optional when the board has fewer rows.
  virtual std::optional<std::optional<KeptRun>> kept_run(const std::string& game,
                                                         const std::string& board,
                                                         int64_t rank) = 0;
  // Drops the kept records of the boards of dates before first_day
  // (YYYY-MM-DD); says how many went.
  virtual std::optional<int64_t> drop_kept_runs_before(const std::string& first_day) = 0;
  // The board's times in buckets, counted from the ranks held in memory; an
  // empty inner optional when the board is not held there (then it is not
  // counted, so a reply never has to read a whole board from the database).
  virtual std::optional<std::optional<TimeHistogram>> histogram(const std::string& game,
                                                                const std::string& board) = 0;

  // Keeps a game waiting under its code's hash, and lets go of those whose time ran out.
  virtual bool add_transfer(const TransferRow& row, int64_t now_us) = 0;
  // Takes the game waiting under a code's hash off the store, so that a code works once;
  // an empty inner optional when none waits there. Its time is the caller's to check.
  virtual std::optional<std::optional<TransferRow>> take_transfer(const std::string& game,
                                                                  const std::string& code_hash) = 0;

  // Keeps the newest 10,000 rows of feedback.
  virtual bool add_feedback(const FeedbackRow& row) = 0;
  // Newest first.
  virtual std::optional<std::vector<FeedbackRow>> feedback(int limit) = 0;

  virtual std::optional<std::optional<std::string>> setting(const std::string& key) = 0;
  virtual bool set_setting(const std::string& key, const std::string& value) = 0;

  // Whether the database answers now. While it is lost this does not wait for it.
  virtual bool healthy() = 0;

  // Deletes the player's row of a board and the runs kept for it (their claims
  // and their records); says how many of each went. A removal also changes the
  // setting REMOVALS_SETTING, so that every instance reads its boards whole again.
  struct Removed {
    int64_t rows = 0;
    int64_t runs = 0;
  };
  virtual std::optional<Removed> remove(const std::string& game, const std::string& board,
                                        const std::string& player) = 0;
  // Bars the player's posts from the boards from now on (or lets them post
  // again); returns whether that changed anything.
  virtual std::optional<bool> set_barred(const std::string& player, bool barred,
                                         int64_t now_us) = 0;
};

// Opens the database named by db: a postgresql:// (or postgres://) URL, or else
// a file path for SQLite, created when missing. Applies the migrations. On
// failure returns null and says why in error.
std::unique_ptr<Store> open_store(const std::string& db, int connections, std::string& error);

// Copies a SQLite database to a new file while the service goes on using it.
bool backup_sqlite(const std::string& db, const std::string& to, std::string& error);

bool is_postgres_url(const std::string& db);

}  // namespace server
