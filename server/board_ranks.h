// One board's ranks in memory, compact enough for ten million players: the
// rows grouped by time, with a Fenwick tree over the groups' sizes; each
// group in slices by the high half of the post stamp, and each slice in the
// order of its ties (the earlier post, then the lower player id), holding the
// low half of the stamp with the player's id. Beside them, a player's time
// is found by a keyed hash of their id: each hashed bucket holds, for each of
// its players, a short fingerprint of the hash and the time, and the
// player's own row is then looked for in the group of that time. A rank is a
// prefix sum, a walk over a group's few slices and one binary search. About
// 20 bytes a player (12 in the slices, 8 in the buckets), where a sorted list
// of rows with their ids as text takes 100.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "server/board_order.h"

namespace server {

class BoardRanks {
 public:
  using Key = BoardOrder::Key;  // times must lie in 0 .. 2^31 - 1 tenths, as the rules have them

  // print_bits narrows the fingerprints, so that tests can make players share them.
  explicit BoardRanks(int print_bits = 32);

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
#pragma pack(push, 4)
  struct Tie {
    uint32_t posted_low;
    uint64_t player;
    auto operator<=>(const Tie&) const = default;
  };
#pragma pack(pop)
  struct Slice {
    int32_t posted_high;
    std::vector<Tie> ties;
  };
  struct Group {
    int32_t tenths;
    uint32_t rows;              // in all its slices
    std::vector<Slice> slices;  // by the stamp's high half
  };
  struct Who {
    uint32_t print;
    int32_t tenths;
  };
  // Where a player's row is held: its entry in its bucket, its group and its tie.
  struct Place {
    size_t who;
    size_t group;
    size_t slice;
    size_t tie;
  };

  uint64_t hash_of(uint64_t player) const;
  size_t bucket_of(uint64_t hash) const;
  uint32_t print_of(uint64_t hash) const;
  std::optional<Place> place_of(uint64_t player) const;
  std::optional<Place> tie_of(uint64_t player, int32_t tenths) const;
  size_t group_index(int64_t tenths) const;
  static size_t slice_index(const Group& g, int32_t posted_high);
  size_t prefix(size_t groups) const;  // rows in the first `groups` groups
  void add_to_count(size_t group, int64_t delta);
  void rebuild_counts();
  void append_count(size_t group_size);
  void add_tie(const Key& k);
  void remove_tie(const Place& at);
  void add_who(uint64_t player, int32_t tenths);
  void rebuild_buckets(int bits);

  uint64_t seed_;
  uint32_t print_mask_;
  int bucket_bits_;
  std::vector<std::vector<Who>> buckets_;  // by a keyed hash of the player, each by fingerprint
  std::vector<Group> groups_;              // by time
  std::vector<uint32_t> counts_;           // Fenwick tree over the groups' sizes, 1-based
  size_t size_ = 0;
};

}  // namespace server
