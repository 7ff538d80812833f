// Sorted blocks of a board's order.
#include "server/board_order.h"

#include <algorithm>

namespace server {

// Keys sit in sorted vectors that read end to end as one ascending sequence. Lookups pick a block
// by its last key, so no block may stay empty between calls. Loading fills blocks to half their
// room, inserting splits a full one, and erasing drops an emptied one.
BoardOrder::Key BoardOrder::key_of(const RankKey& k) {
  uint64_t id = 0;
  for (char c : k.player) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
    id = (id << 4) | uint64_t(digit);
  }
  return {k.tenths, k.posted_us, id};
}

void BoardOrder::assign(const std::vector<RankKey>& sorted) {
  blocks_.clear();
  size_ = sorted.size();
  // 1300 rows become blocks of 512, 512 and 276, each with room to grow until it splits.
  for (size_t i = 0; i < sorted.size(); i += BLOCK) {
    std::vector<Key>& block = blocks_.emplace_back();
    block.reserve(2 * BLOCK);
    for (size_t j = i; j < std::min(sorted.size(), i + BLOCK); ++j)
      block.push_back(key_of(sorted[j]));
  }
}

size_t BoardOrder::bytes() const {
  size_t n = blocks_.capacity() * sizeof(std::vector<Key>);
  for (const auto& b : blocks_) n += b.capacity() * sizeof(Key);
  return n;
}

// Gives blocks_.size() when k sorts after every key or nothing is held, so callers check before
// indexing.
size_t BoardOrder::block_for(const Key& k) const {
  const auto it =
      std::lower_bound(blocks_.begin(), blocks_.end(), k,
                       [](const std::vector<Key>& b, const Key& key) { return b.back() < key; });
  return size_t(it - blocks_.begin());
}

size_t BoardOrder::before(const Key& k) const {
  const size_t b = block_for(k);
  size_t n = 0;
  for (size_t i = 0; i < b; ++i) n += blocks_[i].size();
  if (b < blocks_.size())
    n += size_t(std::lower_bound(blocks_[b].begin(), blocks_[b].end(), k) - blocks_[b].begin());
  return n;
}

bool BoardOrder::erase(const Key& k) {
  const size_t b = block_for(k);
  if (b == blocks_.size()) return false;
  auto& block = blocks_[b];
  const auto it = std::lower_bound(block.begin(), block.end(), k);
  if (it == block.end() || *it != k) return false;
  block.erase(it);
  // An empty block left here would break the next search, which calls back() on it.
  if (block.empty()) blocks_.erase(blocks_.begin() + long(b));
  --size_;
  return true;
}

size_t BoardOrder::insert(const Key& k) {
  const size_t at = before(k);
  size_t b = block_for(k);
  if (b == blocks_.size()) {
    // Beyond the last key: it goes at the end of the last block.
    if (blocks_.empty()) blocks_.emplace_back();
    b = blocks_.size() - 1;
  }
  auto& block = blocks_[b];
  const auto it = std::lower_bound(block.begin(), block.end(), k);
  // A duplicate leaves size_ alone.
  if (it != block.end() && *it == k) return at;
  block.insert(it, k);
  ++size_;
  if (block.size() >= 2 * BLOCK) {
    // At 1024 keys the upper 512 move to a new block right after. Block is trimmed first, since
    // inserting into blocks_ invalidates that reference.
    std::vector<Key> upper(block.begin() + long(BLOCK), block.end());
    block.resize(BLOCK);
    blocks_.insert(blocks_.begin() + long(b) + 1, std::move(upper));
  }
  return at;
}

}  // namespace server
