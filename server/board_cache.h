// A store in front of a store that keeps the ranks of recently read boards in
// memory (BoardRanks: each player's best in about 30 bytes), so a player's own
// row, rank and a board's total are answered without the database. A post no
// faster than the player's time there is answered without it too. Posts made
// through it update it at once; what other instances write shows after at
// most max_age_s, when the rows posted lately are read (the whole board when
// a row was removed somewhere; the old ranks serve meanwhile). Everything else
// passes straight through. The board's times in buckets (the histogram) are
// counted from the same ranks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "server/store.h"

namespace server {

// clock (microseconds since 1970, UTC) is the service's own, which tells which
// days' boards are kept; none: the system's.
std::unique_ptr<Store> with_board_cache(std::unique_ptr<Store> inner, double max_age_s,
                                        std::function<int64_t()> clock = nullptr);

}  // namespace server
