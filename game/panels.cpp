// Panels and overlays: job complete, the ending, the call, the menu and the Lost & Found book.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_build_panels() {}
void Game::_apply_settings() {
  // Muting is at the master output: players keep running, so unmuting brings back what still
  // sounds.
  plat.audio.set_master_mute(muted);
}
void Game::_toggle_sound() {}
void Game::_toggle_buzz() {}
void Game::_open_menu() {}
void Game::_close_menu() {}
void Game::_open_book() {}
void Game::_close_book() {}
bool Game::_overlay_open() const { return false; }
void Game::_show_done_panel(const std::string&) {}
void Game::_hide_done_panel() {}
void Game::_set_ending_visible(bool) {}
bool Game::_ending_visible() const { return false; }
void Game::_redraw_ending() {}
void Game::_set_restart_caption(const std::string&) {}
void Game::_hide_call_panel() {}
void Game::_layout_panels() {}
