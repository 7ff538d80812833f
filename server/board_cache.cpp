// The in-memory board ranks in front of the database.
#include "server/board_cache.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "server/board_histogram.h"
#include "server/board_ranks.h"
#include "server/metrics.h"
#include "server/rules.h"

namespace server {
namespace {

// Boards kept at once; the least recently read goes first.
constexpr size_t MAX_BOARDS = 32;
// A refresh reads the rows posted since the newest it has seen, less this
// much: a post is stamped when it arrives and written once its run is
// checked (seconds later), and instances' clocks differ a little.
constexpr int64_t REREAD_US = 120LL * 1000000;

using Clock = std::chrono::steady_clock;
using Key = BoardRanks::Key;

// A change made here while the board was being read whole, made again on
// what was read.
struct Change {
  bool removal = false;
  Key key;
};

struct Board {
  std::shared_mutex mutex;
  uint64_t generation = 0;  // counts changes, so a top list read meanwhile is not kept
  bool loaded = false;
  bool refreshing = false;
  bool reading_whole = false;
  Clock::time_point refreshed_at;
  std::unique_ptr<BoardRanks> ranks = std::make_unique<BoardRanks>();
  int64_t newest_posted = INT64_MIN;  // of the rows read from the database
  std::string removals_mark;          // the database's removal mark when last read whole
  std::vector<Change> during_reading;
  std::vector<TopEntry> top;  // the first rows with their names, while top_ok
  bool top_ok = false;
  Clock::time_point read_at;     // for choosing which board to forget
  std::atomic<size_t> bytes{0};  // what the ranks held when last counted
};

uint64_t player_number(const std::string& player) {
  return BoardOrder::key_of(RankKey{0, 0, player}).player;
}

class CachedStore final : public Store {
 public:
  CachedStore(std::unique_ptr<Store> inner, double max_age_s, std::function<int64_t()> clock)
      : inner_(std::move(inner)),
        max_age_(
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(max_age_s))),
        clock_(std::move(clock)) {}

  ~CachedStore() override {
    metrics().cache_boards.fetch_sub(counted_boards_);
    metrics().cache_bytes.fetch_sub(counted_bytes_);
  }

  // A post that was kept is the player's best: it is faster than any row
  // before it, so keeping the better of the two is right in any order.
  std::optional<bool> submit(const ScoreRow& row) override {
    if (slower_than_kept(row)) return false;
    const auto kept = inner_->submit(row);
    if (kept && *kept) {
      if (auto b = cached(row.game, row.board)) {
        const Key key = BoardOrder::key_of(RankKey{row.tenths, row.posted_us, row.player});
        std::unique_lock lock(b->mutex);
        ++b->generation;
        if (b->loaded && keep(*b, key)) b->top_ok = false;
        if (b->reading_whole) b->during_reading.push_back({false, key});
      }
    }
    return kept;
  }

  std::optional<int64_t> ahead_of(const std::string& game, const std::string& board,
                                  const RankKey& key) override {
    if (!recent(board)) return inner_->ahead_of(game, board, key);
    const auto b = fresh(game, board);
    if (!b) return std::nullopt;
    std::shared_lock lock(b->mutex);
    return int64_t(b->ranks->before(BoardOrder::key_of(key)));
  }

  std::optional<int64_t> total(const std::string& game, const std::string& board) override {
    if (!recent(board)) return inner_->total(game, board);
    const auto b = fresh(game, board);
    if (!b) return std::nullopt;
    std::shared_lock lock(b->mutex);
    return int64_t(b->ranks->size());
  }

  std::optional<std::optional<RankKey>> find(const std::string& game, const std::string& board,
                                             const std::string& player) override {
    if (!recent(board)) return inner_->find(game, board, player);
    const auto b = fresh(game, board);
    if (!b) return std::nullopt;
    std::shared_lock lock(b->mutex);
    const auto key = b->ranks->find(player_number(player));
    if (!key) return std::optional<RankKey>();
    return std::optional<RankKey>(RankKey{key->tenths, key->posted_us, player});
  }

  // Every board shows its first rows; they are read once for the longest list
  // a request may ask for, and again when a change lands among them.
  std::optional<std::vector<TopEntry>> top(const std::string& game, const std::string& board,
                                           int limit) override {
    if (!recent(board)) return inner_->top(game, board, limit);
    const auto b = fresh(game, board);
    if (!b) return std::nullopt;
    const auto first = [limit](const std::vector<TopEntry>& rows) {
      return std::vector<TopEntry>(
          rows.begin(), rows.begin() + std::min(rows.size(), size_t(std::max(0, limit))));
    };
    uint64_t generation;
    {
      std::shared_lock lock(b->mutex);
      if (b->top_ok) return first(b->top);
      generation = b->generation;
    }
    auto rows = inner_->top(game, board, BOARD_LIMIT_MAX);
    if (!rows) return std::nullopt;
    std::unique_lock lock(b->mutex);
    if (b->generation == generation) {
      b->top = *rows;
      b->top_ok = true;
    }
    return first(*rows);
  }

  // Counted with the total under one lock, so the buckets add up to it.
  std::optional<std::optional<TimeHistogram>> histogram(const std::string& game,
                                                        const std::string& board) override {
    if (!recent(board)) return inner_->histogram(game, board);
    const auto b = fresh(game, board);
    if (!b) return std::nullopt;
    std::shared_lock lock(b->mutex);
    return std::optional<TimeHistogram>(time_histogram(*b->ranks));
  }

  std::optional<std::vector<RankKey>> board_keys(const std::string& game,
                                                 const std::string& board) override {
    return inner_->board_keys(game, board);
  }
  bool each_key(const std::string& game, const std::string& board, int64_t posted_from_us,
                const std::function<void(const RankKey&)>& key) override {
    return inner_->each_key(game, board, posted_from_us, key);
  }
  std::optional<std::string> claim_run(const std::string& game, const std::string& board,
                                       const std::string& run, const std::string& player,
                                       int64_t now_us) override {
    return inner_->claim_run(game, board, run, player, now_us);
  }
  bool keep_run(const ScoreRow& row, const std::string& record) override {
    return inner_->keep_run(row, record);
  }
  std::optional<std::optional<KeptRun>> kept_run(const std::string& game, const std::string& board,
                                                 int64_t rank) override {
    return inner_->kept_run(game, board, rank);
  }
  std::optional<int64_t> drop_kept_runs_before(const std::string& first_day) override {
    return inner_->drop_kept_runs_before(first_day);
  }
  bool add_feedback(const FeedbackRow& row) override { return inner_->add_feedback(row); }
  std::optional<std::vector<FeedbackRow>> feedback(int limit) override {
    return inner_->feedback(limit);
  }
  std::optional<std::optional<std::string>> setting(const std::string& key) override {
    return inner_->setting(key);
  }
  bool set_setting(const std::string& key, const std::string& value) override {
    return inner_->set_setting(key, value);
  }
  bool healthy() override { return inner_->healthy(); }
  bool add_transfer(const TransferRow& row, int64_t now_us) override {
    return inner_->add_transfer(row, now_us);
  }
  std::optional<std::optional<TransferRow>> take_transfer(const std::string& game,
                                                          const std::string& code_hash) override {
    return inner_->take_transfer(game, code_hash);
  }
  std::optional<bool> set_barred(const std::string& player, bool barred, int64_t now_us) override {
    return inner_->set_barred(player, barred, now_us);
  }

  // The row leaves the ranks here at once; other instances read their boards
  // whole again at their next refresh, having seen the database's removal mark.
  std::optional<Removed> remove(const std::string& game, const std::string& board,
                                const std::string& player) override {
    const auto removed = inner_->remove(game, board, player);
    if (removed && removed->rows > 0) {
      if (auto b = cached(game, board)) {
        const Key key{0, 0, player_number(player)};
        std::unique_lock lock(b->mutex);
        ++b->generation;
        b->top_ok = false;
        if (b->loaded) b->ranks->erase(key.player);
        if (b->reading_whole) b->during_reading.push_back({true, key});
      }
    }
    return removed;
  }

 private:
  // Only boards players can be busy on are kept, so that reads of made-up
  // dates cannot push the busy ones out; any other is read where it lies.
  bool recent(const std::string& board) const {
    if (clock_) return board_is_recent(board, clock_());
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return board_is_recent(board, now.count());
  }

  // A post no faster than the player's time on a board held here is not
  // kept, and the database need not be asked: times on a board only ever
  // get better, save for a removal, and one made elsewhere shows here within
  // max_age as every other change does (the post counts as made before it).
  bool slower_than_kept(const ScoreRow& row) {
    const auto b = cached(row.game, row.board);
    if (!b) return false;
    std::shared_lock lock(b->mutex);
    if (!b->loaded || b->reading_whole) return false;
    const auto had = b->ranks->find(player_number(row.player));
    return had && had->tenths <= row.tenths;
  }

  // Under the board's lock: keeps the better row; whether the top changed.
  static bool keep(Board& b, const Key& key) {
    const auto had = b.ranks->find(key.player);
    if (had && !(key < *had)) return false;
    const bool was_top = had && b.ranks->before(*had) < size_t(BOARD_LIMIT_MAX);
    return b.ranks->set(key) < size_t(BOARD_LIMIT_MAX) || was_top;
  }

  // The board if it is cached; posts to boards nobody reads leave no trace.
  std::shared_ptr<Board> cached(const std::string& game, const std::string& board) {
    std::lock_guard lock(boards_mutex_);
    const auto it = boards_.find(game + '\n' + board);
    return it == boards_.end() ? nullptr : it->second;
  }

  std::shared_ptr<Board> entry(const std::string& game, const std::string& board) {
    std::lock_guard lock(boards_mutex_);
    auto& b = boards_[game + '\n' + board];
    if (!b) {
      b = std::make_shared<Board>();
      if (boards_.size() > MAX_BOARDS) forget_one();
    }
    b->read_at = Clock::now();
    return b;
  }

  void forget_one() {
    auto oldest = boards_.end();
    for (auto it = boards_.begin(); it != boards_.end(); ++it) {
      if (it->second->loaded &&
          (oldest == boards_.end() || it->second->read_at < oldest->second->read_at))
        oldest = it;
    }
    if (oldest != boards_.end()) {
      account(-1, -int64_t(oldest->second->bytes.load()));
      boards_.erase(oldest);
    }
  }

  void account(int64_t boards, int64_t bytes) {
    counted_boards_ += boards;
    counted_bytes_ += bytes;
    metrics().cache_boards.fetch_add(boards);
    metrics().cache_bytes.fetch_add(bytes);
  }

  // Under the board's lock, after its ranks changed much.
  void count_bytes(Board& b) {
    const size_t now = b.ranks->bytes();
    account(0, int64_t(now) - int64_t(b.bytes.load()));
    b.bytes = now;
  }

  // Reads the whole board into ranks of its own; returns the newest post
  // stamp read, or nothing when the database failed.
  std::optional<int64_t> read_whole(const std::string& game, const std::string& board,
                                    BoardRanks& ranks) {
    int64_t newest = INT64_MIN;
    const bool ok = inner_->each_key(game, board, INT64_MIN, [&](const RankKey& k) {
      ranks.set(BoardOrder::key_of(k));
      newest = std::max(newest, k.posted_us);
    });
    // The rows read came and went through this thread's own malloc arena,
    // which would keep their memory; it goes back to the system.
    malloc_trim(0);
    if (!ok) return std::nullopt;
    return newest;
  }

  // The board, loaded; old ranks are brought up to date by this request while
  // the others go on reading them: the rows posted lately are read, or the
  // whole board when a row was removed somewhere since it was last read.
  std::shared_ptr<Board> fresh(const std::string& game, const std::string& board) {
    auto b = entry(game, board);
    {
      std::shared_lock lock(b->mutex);
      if (b->loaded && (b->refreshing || Clock::now() - b->refreshed_at < max_age_)) return b;
    }
    std::unique_lock lock(b->mutex);
    if (!b->loaded) {
      // The first read of a board waits for it.
      const auto mark = inner_->setting(REMOVALS_SETTING);
      if (!mark) return nullptr;
      const auto newest = read_whole(game, board, *b->ranks);
      if (!newest) {
        b->ranks = std::make_unique<BoardRanks>();
        return nullptr;
      }
      b->newest_posted = *newest;
      b->removals_mark = mark->value_or("");
      b->loaded = true;
      b->refreshed_at = Clock::now();
      account(1, 0);
      count_bytes(*b);
      return b;
    }
    if (b->refreshing || Clock::now() - b->refreshed_at < max_age_) return b;
    b->refreshing = true;
    const int64_t since =
        b->newest_posted == INT64_MIN ? INT64_MIN + 1 : b->newest_posted - REREAD_US;
    const std::string seen_mark = b->removals_mark;
    lock.unlock();
    const auto mark = inner_->setting(REMOVALS_SETTING);
    if (mark && mark->value_or("") != seen_mark) {
      read_again_whole(*b, game, board, mark->value_or(""));
    } else if (mark) {
      read_lately(*b, game, board, since);
    }
    lock.lock();
    b->refreshing = false;
    b->refreshed_at = Clock::now();  // a failed refresh is tried again after the same wait
    return b;
  }

  // Rows are applied in batches, so that a refresh holds little beside the ranks.
  void read_lately(Board& b, const std::string& game, const std::string& board, int64_t since) {
    constexpr size_t BATCH = 4096;
    std::vector<Key> rows;
    rows.reserve(BATCH);
    int64_t newest = INT64_MIN;
    bool top_changed = false;
    const auto apply = [&] {
      std::unique_lock lock(b.mutex);
      for (const Key& k : rows) top_changed = keep(b, k) || top_changed;
      rows.clear();
    };
    const bool ok = inner_->each_key(game, board, since, [&](const RankKey& k) {
      rows.push_back(BoardOrder::key_of(k));
      newest = std::max(newest, k.posted_us);
      if (rows.size() == BATCH) apply();
    });
    apply();
    std::unique_lock lock(b.mutex);
    if (top_changed) {
      ++b.generation;
      b.top_ok = false;
    }
    if (ok) b.newest_posted = std::max(b.newest_posted, newest);
    count_bytes(b);
  }

  void read_again_whole(Board& b, const std::string& game, const std::string& board,
                        const std::string& mark) {
    {
      std::unique_lock lock(b.mutex);
      b.reading_whole = true;
      b.during_reading.clear();
    }
    auto ranks = std::make_unique<BoardRanks>();
    const auto newest = read_whole(game, board, *ranks);
    std::unique_lock lock(b.mutex);
    b.reading_whole = false;
    if (newest) {
      // Changes made here while the rows were read may be missing from them.
      for (const Change& c : b.during_reading) {
        if (c.removal) {
          ranks->erase(c.key.player);
        } else {
          const auto had = ranks->find(c.key.player);
          if (!had || c.key < *had) ranks->set(c.key);
        }
      }
      b.ranks = std::move(ranks);
      b.newest_posted = *newest;
      b.removals_mark = mark;
      ++b.generation;
      b.top_ok = false;
      count_bytes(b);
    }
    b.during_reading.clear();
  }

  std::unique_ptr<Store> inner_;
  Clock::duration max_age_;
  std::function<int64_t()> clock_;
  std::mutex boards_mutex_;
  std::map<std::string, std::shared_ptr<Board>> boards_;
  std::atomic<int64_t> counted_boards_{0};  // what this cache added to the metrics
  std::atomic<int64_t> counted_bytes_{0};
};

}  // namespace

std::unique_ptr<Store> with_board_cache(std::unique_ptr<Store> inner, double max_age_s,
                                        std::function<int64_t()> clock) {
  if (max_age_s <= 0.0) return inner;
  return std::make_unique<CachedStore>(std::move(inner), max_age_s, std::move(clock));
}

}  // namespace server
