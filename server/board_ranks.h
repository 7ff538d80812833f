// One board's ranks in memory, compact enough for millions of players: each
// player's best once, by player (for "you"), and the same rows grouped by
// time, each group in the order of its ties (the earlier post, then the lower
// player id), with a Fenwick tree over the groups' sizes. A rank is a prefix
// sum plus one binary search; a player's own row is one lookup and a scan of
// their time's group. About 30 bytes a player, against the 100 or so a sorted
// list of rows with their ids as text takes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "server/board_order.h"

namespace server {

class BoardRanks {
 public:
  using Key = BoardOrder::Key;  // times must lie in 0 .. 2^31 - 1 tenths, as the rules have them

  BoardRanks();

  size_t size() const { return size_; }
  std::optional<Key> find(uint64_t player) const;
  // How many rows sort before k.
  size_t before(const Key& k) const;
  // The time of the row at a place (from 0, in board order); place < size().
  int64_t tenths_at(size_t place) const;
  // Makes k the row of its player, whatever was there; returns its place.
  size_t set(const Key& k);
  // Keeps k when its player has no row, or one that sorts after it.
  void keep_best(const Key& k);
  bool erase(uint64_t player);
  // The memory held, as allocated.
  size_t bytes() const;

 private:
  struct Tie {
    int64_t posted_us;
    uint64_t player;
    auto operator<=>(const Tie&) const = default;
  };
  struct Group {
    int32_t tenths;
    std::vector<Tie> ties;
  };
#pragma pack(push, 4)
  struct Who {
    uint64_t player;
    int32_t tenths;
  };
#pragma pack(pop)

  size_t bucket_of(uint64_t player) const;
  const Who* who(uint64_t player) const;
  size_t group_index(int64_t tenths) const;
  size_t prefix(size_t groups) const;  // rows in the first `groups` groups
  void add_to_count(size_t group, int64_t delta);
  void rebuild_counts();
  void append_count(size_t group_size);
  void add_tie(const Key& k);
  void remove_tie(int32_t tenths, uint64_t player);
  void split_buckets();

  uint64_t seed_;
  int bucket_bits_;
  std::vector<std::vector<Who>> buckets_;  // by a keyed hash of the player, each by player
  std::vector<Group> groups_;              // by time
  std::vector<uint32_t> counts_;           // Fenwick tree over the groups' sizes, 1-based
  size_t size_ = 0;
};

}  // namespace server
