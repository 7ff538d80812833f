// A board's ranks in compact form.
#include "server/board_ranks.h"

#include <algorithm>
#include <random>

namespace server {
namespace {

constexpr int FIRST_BUCKET_BITS = 6;
constexpr size_t ROWS_PER_BUCKET = 256;  // on average, before the buckets double
constexpr int32_t TENTHS_MAX = INT32_MAX;

// Players are spread over buckets by a hash keyed at start-up, so that ids
// chosen by a client cannot pile into one bucket.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Vectors here grow by a sixteenth rather than doubling: the boards are
// large and only ever grow a little at a time.
template <class V>
void make_room(V& v) {
  if (v.size() == v.capacity()) v.reserve(v.size() + std::max<size_t>(4, v.size() / 16));
}

size_t low_bit(size_t i) {
  return i & (~i + 1);
}

}  // namespace

BoardRanks::BoardRanks()
    : seed_(std::random_device{}() | (uint64_t(std::random_device{}()) << 32)),
      bucket_bits_(FIRST_BUCKET_BITS),
      buckets_(size_t(1) << FIRST_BUCKET_BITS) {}

size_t BoardRanks::bucket_of(uint64_t player) const {
  return size_t(mix(player ^ seed_) >> (64 - bucket_bits_));
}

const BoardRanks::Who* BoardRanks::who(uint64_t player) const {
  const auto& b = buckets_[bucket_of(player)];
  const auto it = std::lower_bound(b.begin(), b.end(), player,
                                   [](const Who& w, uint64_t p) { return w.player < p; });
  return it != b.end() && it->player == player ? &*it : nullptr;
}

size_t BoardRanks::group_index(int64_t tenths) const {
  return size_t(std::lower_bound(groups_.begin(), groups_.end(), tenths,
                                 [](const Group& g, int64_t t) { return g.tenths < t; }) -
                groups_.begin());
}

size_t BoardRanks::prefix(size_t groups) const {
  size_t n = 0;
  for (size_t i = groups; i > 0; i -= low_bit(i)) n += counts_[i];
  return n;
}

void BoardRanks::add_to_count(size_t group, int64_t delta) {
  for (size_t i = group + 1; i < counts_.size(); i += low_bit(i))
    counts_[i] = uint32_t(int64_t(counts_[i]) + delta);
}

void BoardRanks::rebuild_counts() {
  counts_.assign(groups_.size() + 1, 0);
  for (size_t i = 1; i < counts_.size(); ++i) {
    counts_[i] += uint32_t(groups_[i - 1].ties.size());
    const size_t up = i + low_bit(i);
    if (up < counts_.size()) counts_[up] += counts_[i];
  }
}

// A group added after the last: its node covers itself and the nodes below it.
void BoardRanks::append_count(size_t group_size) {
  if (counts_.empty()) counts_.push_back(0);
  const size_t i = counts_.size();
  make_room(counts_);
  counts_.push_back(uint32_t(group_size + prefix(i - 1) - prefix(i - low_bit(i))));
}

std::optional<BoardRanks::Key> BoardRanks::find(uint64_t player) const {
  const Who* w = who(player);
  if (!w) return std::nullopt;
  const size_t g = group_index(w->tenths);
  if (g == groups_.size() || groups_[g].tenths != w->tenths) return std::nullopt;
  for (const Tie& t : groups_[g].ties)
    if (t.player == player) return Key{w->tenths, t.posted_us, player};
  return std::nullopt;
}

size_t BoardRanks::before(const Key& k) const {
  const size_t g = group_index(k.tenths);
  size_t n = prefix(g);
  if (g < groups_.size() && groups_[g].tenths == k.tenths) {
    const auto& ties = groups_[g].ties;
    n += size_t(std::lower_bound(ties.begin(), ties.end(), Tie{k.posted_us, k.player}) -
                ties.begin());
  }
  return n;
}

// The Fenwick tree walked down from its highest power of two: the last group
// whose rows all come before the place, then the one after it holds the place.
int64_t BoardRanks::tenths_at(size_t place) const {
  size_t top = 1;
  while (top * 2 < counts_.size()) top *= 2;
  size_t group = 0, passed = 0;
  for (size_t step = top; step > 0; step /= 2) {
    const size_t next = group + step;
    if (next < counts_.size() && passed + counts_[next] <= place) {
      group = next;
      passed += counts_[next];
    }
  }
  return group < groups_.size() ? groups_[group].tenths : 0;
}

void BoardRanks::add_tie(const Key& k) {
  size_t g = group_index(k.tenths);
  if (g == groups_.size() || groups_[g].tenths != k.tenths) {
    make_room(groups_);
    groups_.insert(groups_.begin() + long(g), Group{int32_t(k.tenths), {}});
    if (g + 1 == groups_.size()) {
      append_count(0);
    } else {
      rebuild_counts();
    }
  }
  auto& ties = groups_[g].ties;
  const Tie t{k.posted_us, k.player};
  make_room(ties);
  if (ties.empty() || ties.back() < t) {
    ties.push_back(t);  // rows read in board order all come here
  } else {
    ties.insert(std::lower_bound(ties.begin(), ties.end(), t), t);
  }
  add_to_count(g, 1);
}

void BoardRanks::remove_tie(int32_t tenths, uint64_t player) {
  const size_t g = group_index(tenths);
  if (g == groups_.size() || groups_[g].tenths != tenths) return;
  auto& ties = groups_[g].ties;
  const auto it =
      std::find_if(ties.begin(), ties.end(), [player](const Tie& t) { return t.player == player; });
  if (it == ties.end()) return;
  ties.erase(it);
  add_to_count(g, -1);
}

size_t BoardRanks::set(const Key& k) {
  if (k.tenths < 0 || k.tenths > TENTHS_MAX) return before(k);
  auto& b = buckets_[bucket_of(k.player)];
  auto it = std::lower_bound(b.begin(), b.end(), k.player,
                             [](const Who& w, uint64_t p) { return w.player < p; });
  if (it != b.end() && it->player == k.player) {
    if (const auto had = find(k.player); had && *had == k) return before(k);
    remove_tie(it->tenths, k.player);
    it->tenths = int32_t(k.tenths);
  } else {
    const size_t at = size_t(it - b.begin());
    make_room(b);
    b.insert(b.begin() + long(at), Who{k.player, int32_t(k.tenths)});
    ++size_;
  }
  add_tie(k);
  if (size_ > buckets_.size() * ROWS_PER_BUCKET) split_buckets();
  return before(k);
}

void BoardRanks::keep_best(const Key& k) {
  const auto had = find(k.player);
  if (!had || k < *had) set(k);
}

bool BoardRanks::erase(uint64_t player) {
  auto& b = buckets_[bucket_of(player)];
  const auto it = std::lower_bound(b.begin(), b.end(), player,
                                   [](const Who& w, uint64_t p) { return w.player < p; });
  if (it == b.end() || it->player != player) return false;
  remove_tie(it->tenths, player);
  b.erase(it);
  --size_;
  return true;
}

// Each bucket becomes two, by the next bit of the hash; one bucket at a time,
// so that the memory never doubles.
void BoardRanks::split_buckets() {
  std::vector<std::vector<Who>> next(buckets_.size() * 2);
  ++bucket_bits_;
  for (auto& b : buckets_) {
    for (const Who& w : b) {
      auto& to = next[bucket_of(w.player)];
      make_room(to);
      to.push_back(w);  // still by player: each half keeps the order
    }
    std::vector<Who>().swap(b);
  }
  buckets_ = std::move(next);
}

size_t BoardRanks::bytes() const {
  size_t n = buckets_.capacity() * sizeof(std::vector<Who>) + groups_.capacity() * sizeof(Group) +
             counts_.capacity() * sizeof(uint32_t);
  for (const auto& b : buckets_) n += b.capacity() * sizeof(Who);
  for (const auto& g : groups_) n += g.ties.capacity() * sizeof(Tie);
  return n;
}

}  // namespace server
