// A store in front of a store that keeps the order of recently read boards
// in memory, so a player's rank and a board's total are a binary search and a
// size instead of counting index entries on every request. Posts made through
// it update it at once; what other instances write shows after at most
// max_age_s, when a board is read again from the database (the old order
// serves meanwhile). Everything else passes straight through.
#pragma once

#include <memory>

#include "server/store.h"

namespace server {

std::unique_ptr<Store> with_board_cache(std::unique_ptr<Store> inner, double max_age_s);

}  // namespace server
