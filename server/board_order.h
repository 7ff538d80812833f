// A board's order in memory: every row's place (time, post time, player) in
// sorted blocks of a bounded size, so that a post moves a few kilobytes
// instead of the whole board, and a rank is a walk over the block sizes plus
// one binary search.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "server/store.h"

namespace server {

class BoardOrder {
 public:
  // Player ids (16 hex digits) as the number they spell sort as the text does.
  struct Key {
    int64_t tenths = 0;
    int64_t posted_us = 0;
    uint64_t player = 0;
    auto operator<=>(const Key&) const = default;
  };
  static Key key_of(const RankKey& k);

  // Replaces the contents with keys already in board order.
  void assign(const std::vector<RankKey>& sorted);
  size_t size() const { return size_; }
  // The memory the order holds, roughly: its blocks as allocated.
  size_t bytes() const;
  // How many keys sort before k.
  size_t before(const Key& k) const;
  // Returns whether k was there.
  bool erase(const Key& k);
  // Adds k unless it is there; returns its place (the keys before it).
  size_t insert(const Key& k);

 private:
  static constexpr size_t BLOCK = 512;
  // The block that holds k or would: the first whose last key is not below k.
  size_t block_for(const Key& k) const;

  std::vector<std::vector<Key>> blocks_;
  size_t size_ = 0;
};

}  // namespace server
