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
// chosen by a client cannot pile into one bucket or share fingerprints.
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

// A post stamp in two halves: the high one picks the group, the low one is kept in it.
int32_t high_of(int64_t posted_us) {
  return int32_t(posted_us >> 32);
}

uint32_t low_of(int64_t posted_us) {
  return uint32_t(uint64_t(posted_us));
}

int64_t stamp_of(int32_t high, uint32_t low) {
  return int64_t((uint64_t(int64_t(high)) << 32) | low);
}

}  // namespace

BoardRanks::BoardRanks(int print_bits)
    : seed_(std::random_device{}() | (uint64_t(std::random_device{}()) << 32)),
      print_mask_(print_bits >= 32 ? UINT32_MAX : (uint32_t(1) << std::max(0, print_bits)) - 1),
      bucket_bits_(FIRST_BUCKET_BITS),
      buckets_(size_t(1) << FIRST_BUCKET_BITS) {}

uint64_t BoardRanks::hash_of(uint64_t player) const {
  return mix(player ^ seed_);
}

// The bucket comes from the hash's high bits and the fingerprint from its low ones.
size_t BoardRanks::bucket_of(uint64_t hash) const {
  return size_t(hash >> (64 - bucket_bits_));
}

uint32_t BoardRanks::print_of(uint64_t hash) const {
  return uint32_t(hash) & print_mask_;
}

size_t BoardRanks::group_index(int64_t tenths) const {
  return size_t(std::lower_bound(groups_.begin(), groups_.end(), tenths,
                                 [](const Group& g, int64_t t) { return g.tenths < t; }) -
                groups_.begin());
}

size_t BoardRanks::slice_index(const Group& g, int32_t posted_high) {
  return size_t(std::lower_bound(g.slices.begin(), g.slices.end(), posted_high,
                                 [](const Slice& s, int32_t h) { return s.posted_high < h; }) -
                g.slices.begin());
}

// The player's tie in the group of one time (its entry in the bucket is left to the caller).
std::optional<BoardRanks::Place> BoardRanks::tie_of(uint64_t player, int32_t tenths) const {
  const size_t g = group_index(tenths);
  if (g == groups_.size() || groups_[g].tenths != tenths) return std::nullopt;
  const auto& slices = groups_[g].slices;
  for (size_t s = 0; s < slices.size(); ++s) {
    const auto& ties = slices[s].ties;
    const auto it = std::find_if(ties.begin(), ties.end(),
                                 [player](const Tie& t) { return t.player == player; });
    if (it != ties.end()) return Place{0, g, s, size_t(it - ties.begin())};
  }
  return std::nullopt;
}

// Players whose fingerprints are the same are told apart by their rows.
std::optional<BoardRanks::Place> BoardRanks::place_of(uint64_t player) const {
  const uint64_t hash = hash_of(player);
  const auto& b = buckets_[bucket_of(hash)];
  const uint32_t print = print_of(hash);
  auto it = std::lower_bound(b.begin(), b.end(), print,
                             [](const Who& w, uint32_t p) { return w.print < p; });
  for (; it != b.end() && it->print == print; ++it) {
    if (auto at = tie_of(player, it->tenths)) {
      at->who = size_t(it - b.begin());
      return at;
    }
  }
  return std::nullopt;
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
    counts_[i] += groups_[i - 1].rows;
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
  const auto at = place_of(player);
  if (!at) return std::nullopt;
  const Group& g = groups_[at->group];
  const Slice& s = g.slices[at->slice];
  return Key{g.tenths, stamp_of(s.posted_high, s.ties[at->tie].posted_low), player};
}

size_t BoardRanks::before(const Key& k) const {
  const size_t g = group_index(k.tenths);
  size_t n = prefix(g);
  if (g == groups_.size() || groups_[g].tenths != k.tenths) return n;
  const int32_t high = high_of(k.posted_us);
  for (const Slice& s : groups_[g].slices) {
    if (s.posted_high > high) break;
    if (s.posted_high < high) {
      n += s.ties.size();
      continue;
    }
    n += size_t(std::lower_bound(s.ties.begin(), s.ties.end(), Tie{low_of(k.posted_us), k.player}) -
                s.ties.begin());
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

// Rows read in board order fill one slice after another: the one before is
// full, and gives back the room it grew into.
void BoardRanks::add_tie(const Key& k) {
  const size_t g = group_index(k.tenths);
  if (g == groups_.size() || groups_[g].tenths != k.tenths) {
    if (g == groups_.size() && g > 0 && !groups_[g - 1].slices.empty())
      groups_[g - 1].slices.back().ties.shrink_to_fit();
    make_room(groups_);
    groups_.insert(groups_.begin() + long(g), Group{int32_t(k.tenths), 0, {}});
    if (g + 1 == groups_.size()) {
      append_count(0);
    } else {
      rebuild_counts();
    }
  }
  auto& slices = groups_[g].slices;
  const int32_t high = high_of(k.posted_us);
  const size_t s = slice_index(groups_[g], high);
  if (s == slices.size() || slices[s].posted_high != high) {
    if (s == slices.size() && s > 0) slices[s - 1].ties.shrink_to_fit();
    make_room(slices);
    slices.insert(slices.begin() + long(s), Slice{high, {}});
  }
  auto& ties = slices[s].ties;
  const Tie t{low_of(k.posted_us), k.player};
  make_room(ties);
  if (ties.empty() || ties.back() < t) {
    ties.push_back(t);  // rows read in board order all come here
  } else {
    ties.insert(std::lower_bound(ties.begin(), ties.end(), t), t);
  }
  ++groups_[g].rows;
  add_to_count(g, 1);
}

void BoardRanks::remove_tie(const Place& at) {
  auto& ties = groups_[at.group].slices[at.slice].ties;
  ties.erase(ties.begin() + long(at.tie));
  --groups_[at.group].rows;
  add_to_count(at.group, -1);
}

void BoardRanks::add_who(uint64_t player, int32_t tenths) {
  const uint64_t hash = hash_of(player);
  auto& b = buckets_[bucket_of(hash)];
  const uint32_t print = print_of(hash);
  const auto it = std::upper_bound(b.begin(), b.end(), print,
                                   [](uint32_t p, const Who& w) { return p < w.print; });
  const size_t at = size_t(it - b.begin());
  make_room(b);
  b.insert(b.begin() + long(at), Who{print, tenths});
}

size_t BoardRanks::set(const Key& k) {
  if (k.tenths < 0 || k.tenths > TENTHS_MAX) return before(k);
  if (const auto at = place_of(k.player)) {
    const Group& g = groups_[at->group];
    const Slice& s = g.slices[at->slice];
    if (g.tenths == k.tenths && stamp_of(s.posted_high, s.ties[at->tie].posted_low) == k.posted_us)
      return before(k);
    remove_tie(*at);
    buckets_[bucket_of(hash_of(k.player))][at->who].tenths = int32_t(k.tenths);
  } else {
    add_who(k.player, int32_t(k.tenths));
    ++size_;
  }
  add_tie(k);
  if (size_ > buckets_.size() * ROWS_PER_BUCKET) rebuild_buckets(bucket_bits_ + 1);
  return before(k);
}

void BoardRanks::keep_best(const Key& k) {
  const auto had = find(k.player);
  if (!had || k < *had) set(k);
}

bool BoardRanks::erase(uint64_t player) {
  const auto at = place_of(player);
  if (!at) return false;
  remove_tie(*at);
  auto& b = buckets_[bucket_of(hash_of(player))];
  b.erase(b.begin() + long(at->who));
  --size_;
  return true;
}

// The buckets hold nothing the groups do not: they are let go and made again
// from the groups' rows, twice as many, each exactly as large as it needs.
void BoardRanks::rebuild_buckets(int bits) {
  std::vector<std::vector<Who>>().swap(buckets_);
  bucket_bits_ = bits;
  std::vector<uint32_t> sizes(size_t(1) << bits, 0);
  for (const Group& g : groups_)
    for (const Slice& s : g.slices)
      for (const Tie& t : s.ties) ++sizes[bucket_of(hash_of(t.player))];
  buckets_.resize(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) buckets_[i].reserve(sizes[i]);
  std::vector<uint32_t>().swap(sizes);
  for (const Group& g : groups_) {
    for (const Slice& s : g.slices) {
      for (const Tie& t : s.ties) {
        const uint64_t hash = hash_of(t.player);
        buckets_[bucket_of(hash)].push_back(Who{print_of(hash), g.tenths});
      }
    }
  }
  // Players of one fingerprint may stand in any order among themselves.
  for (auto& b : buckets_)
    std::sort(b.begin(), b.end(), [](const Who& x, const Who& y) { return x.print < y.print; });
}

size_t BoardRanks::bytes() const {
  size_t n = buckets_.capacity() * sizeof(std::vector<Who>) + groups_.capacity() * sizeof(Group) +
             counts_.capacity() * sizeof(uint32_t);
  for (const auto& b : buckets_) n += b.capacity() * sizeof(Who);
  for (const auto& g : groups_) {
    n += g.slices.capacity() * sizeof(Slice);
    for (const auto& s : g.slices) n += s.ties.capacity() * sizeof(Tie);
  }
  return n;
}

}  // namespace server
