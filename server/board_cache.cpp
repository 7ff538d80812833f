// The in-memory board order in front of the database.
#include "server/board_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "server/board_order.h"
#include "server/metrics.h"
#include "server/rules.h"

namespace server {
namespace {

// Boards kept at once; the least recently read goes first. A board of 100,000
// players takes about 5 MB.
constexpr size_t MAX_BOARDS = 32;
// Players share this many locks for their posts.
constexpr size_t PLAYER_LOCKS = 64;

using Clock = std::chrono::steady_clock;

struct Change {
  std::optional<RankKey> before;
  RankKey after;
};

struct Board {
  std::shared_mutex mutex;
  uint64_t generation = 0;  // counts changes, so a top list read meanwhile is not kept
  bool loaded = false;
  bool reloading = false;
  Clock::time_point loaded_at;
  BoardOrder keys;
  std::vector<Change> during_reload;
  std::vector<TopEntry> top;  // the first rows with their names, while top_ok
  bool top_ok = false;
  Clock::time_point read_at;     // for choosing which board to forget
  std::atomic<size_t> bytes{0};  // the order's size when last loaded
};

// One post's change to the order. Applying it twice, or to an order that
// already holds it, changes nothing. Returns the row's new place.
size_t apply(BoardOrder& keys, const Change& c) {
  if (c.before) keys.erase(BoardOrder::key_of(*c.before));
  return keys.insert(BoardOrder::key_of(c.after));
}

class CachedStore final : public Store {
 public:
  CachedStore(std::unique_ptr<Store> inner, double max_age_s)
      : inner_(std::move(inner)),
        max_age_(
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(max_age_s))) {
  }

  ~CachedStore() override {
    metrics().cache_boards.fetch_sub(counted_boards_);
    metrics().cache_bytes.fetch_sub(counted_bytes_);
  }

  std::optional<bool> submit(const ScoreRow& row) override {
    // One player's posts go through one at a time, so each reads the row the
    // one before it left; two at once would both remove the same old row (or
    // none) and both insert theirs.
    std::lock_guard serial(lock_for(row.player));
    const auto before = inner_->find(row.game, row.board, row.player);
    if (!before) return std::nullopt;
    const auto kept = inner_->submit(row);
    if (kept && *kept) {
      if (auto b = cached(row.game, row.board)) {
        const Change change{*before, RankKey{row.tenths, row.posted_us, row.player}};
        std::unique_lock lock(b->mutex);
        ++b->generation;
        if (b->loaded && apply(b->keys, change) < size_t(BOARD_LIMIT_MAX)) b->top_ok = false;
        if (b->reloading) b->during_reload.push_back(change);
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
    return int64_t(b->keys.before(BoardOrder::key_of(key)));
  }

  std::optional<int64_t> total(const std::string& game, const std::string& board) override {
    if (!recent(board)) return inner_->total(game, board);
    const auto b = fresh(game, board);
    if (!b) return std::nullopt;
    std::shared_lock lock(b->mutex);
    return int64_t(b->keys.size());
  }

  // Every board shows its first rows; they are read once for the longest list
  // a request may ask for, and again when a post lands among them.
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

  std::optional<std::optional<RankKey>> find(const std::string& game, const std::string& board,
                                             const std::string& player) override {
    return inner_->find(game, board, player);
  }
  std::optional<std::vector<RankKey>> board_keys(const std::string& game,
                                                 const std::string& board) override {
    return inner_->board_keys(game, board);
  }
  std::optional<std::string> claim_run(const std::string& game, const std::string& board,
                                       const std::string& run, const std::string& player,
                                       int64_t now_us) override {
    return inner_->claim_run(game, board, run, player, now_us);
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
  std::optional<bool> set_barred(const std::string& player, bool barred, int64_t now_us) override {
    return inner_->set_barred(player, barred, now_us);
  }

  // The row leaves the order here at once; other instances drop it at their next read.
  std::optional<Removed> remove(const std::string& game, const std::string& board,
                                const std::string& player) override {
    std::lock_guard serial(lock_for(player));
    const auto before = inner_->find(game, board, player);
    if (!before) return std::nullopt;
    const auto removed = inner_->remove(game, board, player);
    if (removed && removed->rows > 0 && *before) {
      if (auto b = cached(game, board)) {
        std::unique_lock lock(b->mutex);
        ++b->generation;
        b->top_ok = false;
        if (b->loaded) b->keys.erase(BoardOrder::key_of(**before));
        // A reload under way may have read the row before it went.
        b->loaded_at = Clock::time_point{};
      }
    }
    return removed;
  }

 private:
  // Only boards players can be busy on are kept, so that reads of made-up
  // dates cannot push the busy ones out; any other is read where it lies.
  static bool recent(const std::string& board) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return board_is_recent(board, now.count());
  }

  std::mutex& lock_for(const std::string& player) {
    return player_locks_[BoardOrder::key_of(RankKey{0, 0, player}).player % PLAYER_LOCKS];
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

  // The board, loaded; an old order is refreshed by this request while the
  // others go on reading the old one.
  std::shared_ptr<Board> fresh(const std::string& game, const std::string& board) {
    auto b = entry(game, board);
    {
      std::shared_lock lock(b->mutex);
      if (b->loaded && (b->reloading || Clock::now() - b->loaded_at < max_age_)) return b;
    }
    std::unique_lock lock(b->mutex);
    if (!b->loaded) {
      // The first read of a board waits for it.
      const auto keys = inner_->board_keys(game, board);
      if (!keys) return nullptr;
      b->keys.assign(*keys);
      b->loaded = true;
      b->loaded_at = Clock::now();
      account(1, int64_t(b->keys.bytes()) - int64_t(b->bytes.load()));
      b->bytes = b->keys.bytes();
      return b;
    }
    if (b->reloading || Clock::now() - b->loaded_at < max_age_) return b;
    b->reloading = true;
    b->during_reload.clear();
    lock.unlock();
    const auto keys = inner_->board_keys(game, board);
    BoardOrder order;
    if (keys) order.assign(*keys);
    lock.lock();
    ++b->generation;
    b->top_ok = false;
    b->reloading = false;
    b->loaded_at = Clock::now();
    if (keys) {
      // Posts made here while the rows were read may be missing from them.
      for (const auto& c : b->during_reload) apply(order, c);
      b->keys = std::move(order);
      account(0, int64_t(b->keys.bytes()) - int64_t(b->bytes.load()));
      b->bytes = b->keys.bytes();
    }
    b->during_reload.clear();
    return b;
  }

  std::unique_ptr<Store> inner_;
  Clock::duration max_age_;
  std::array<std::mutex, PLAYER_LOCKS> player_locks_;
  std::mutex boards_mutex_;
  std::map<std::string, std::shared_ptr<Board>> boards_;
  std::atomic<int64_t> counted_boards_{0};  // what this cache added to the metrics
  std::atomic<int64_t> counted_bytes_{0};
};

}  // namespace

std::unique_ptr<Store> with_board_cache(std::unique_ptr<Store> inner, double max_age_s) {
  if (max_age_s <= 0.0) return inner;
  return std::make_unique<CachedStore>(std::move(inner), max_age_s);
}

}  // namespace server
