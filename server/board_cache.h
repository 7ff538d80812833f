// A store in front of a store that keeps the ranks of recently read boards in
// memory (BoardRanks: each player's best in about 30 bytes), so a player's own
// row, rank and a board's total are answered without the database. A post no
// faster than the player's time there is answered without it too. Posts made
// through it update it at once; what other instances write shows after at
// most max_age_s, when the rows posted lately are read (the whole board when
// a row was removed somewhere; the old ranks serve meanwhile). Everything else
// passes straight through.
#pragma once

#include <memory>

#include "server/store.h"

namespace server {

std::unique_ptr<Store> with_board_cache(std::unique_ptr<Store> inner, double max_age_s);

}  // namespace server
