// The HUD: top block, corner buttons, toast panel, purchase bar, layout and the formatters.
#include <algorithm>
#include <cmath>
#include <optional>

#include "drawing/crude.h"
#include "game/game.h"
#include "platform/core/strfmt.h"

namespace {

constexpr Color DISABLED_FILL = crude::rgb_hex(0xc9c9c9);
constexpr Color DISABLED_TEXT = crude::rgb_hex(0x6e6e6e);

// Sets the content margin of every state's box, and the shadow offset too when given.
void set_margins_and_shadow(ui::Button& b, double margin, std::optional<Vec2> shadow) {
  for (int s = 0; s < 4; ++s) {
    const auto state = ui::Button::State(s);
    ui::Button::Look l = b.look(state);
    l.box.margin = ui::Margins::all(margin);
    if (shadow) l.box.shadow_offset = *shadow;
    b.set_look(state, l);
  }
}

}  // namespace

void Game::_build_hud() {}
void Game::_apply_layout() {
  const double left = (viewport.x - VW) / 2.0;
  base_pos = Vec2{left, std::max(viewport.y - VH, 0.0)};
  scene_pos = base_pos;
  flakes.position = Vec2{360.0, -base_pos.y - 10.0};
}
void Game::_update_hud() {}
void Game::_toast(const std::string& msg) { toast_queue.push_back(msg); }
void Game::_show_toast(const std::string&) {}
void Game::_hide_toast() {}
void Game::_show_hint() {}
void Game::_draw_hud(platform::Canvas&) {}
bool Game::_hud_blocks_scrub() const { return false; }
std::string Game::_fmt(double v) {
  if (v < 1000.0) return platform::strfmt("$%.2f", v);
  static const char* const units[] = {"k", "M", "B", "T", "Qa", "Qi", "Sx", "Sp", "Oc", "No", "Dc"};
  int u = -1;
  while (v >= 1000.0 && u < 10) {
    v /= 1000.0;
    ++u;
  }
  if (v < 1000.0) return platform::strfmt("$%.1f%s", v, units[u]);
  const int e = int(std::floor(std::log10(v)));
  return platform::strfmt("$%.2fe%d%s", v / std::pow(10.0, e), e, "Dc");
}

std::string Game::_fmt_secs(double s) {
  if (s < 90.0) return platform::strfmt("%ds", int(std::ceil(s)));
  const long whole = long(s);
  return platform::strfmt("%ldm %02lds", whole / 60, whole % 60);
}

std::string Game::_fmt_time(double s) {
  const long whole = long(s);
  if (s < 3600.0) return platform::strfmt("%ldm", whole / 60);
  return platform::strfmt("%ldh %ldm", whole / 3600, (whole % 3600) / 60);
}

std::string Game::_fmt_clock(double s) {
  if (std::isinf(s)) return "-";
  const long whole = long(s);
  return platform::strfmt("%ld:%04.1f", whole / 60, std::fmod(s, 60.0));
}
ui::StyleBox Game::_sticker(Color fill, double radius) const { return ui::sticker(fill, radius); }

ui::Label* Game::_label(ui::Widget* parent, int size, Color col, int outline) {
  auto* l = parent->add<ui::Label>("", size, col);
  l->set_outline(double(outline), crude::INK);
  l->set_takes_pointer(false);
  return l;
}

ui::Button* Game::_button(ui::Widget* parent, std::function<void()> action, Color fill, int size) {
  auto* b = parent->add<ui::Button>("", size);
  ui::Button::Look normal{_sticker(fill), crude::INK};
  // Pressed: a darker fill and the shadow pulled in, as if pushed into the page.
  ui::Button::Look pressed{_sticker(crude::darkened(fill, 0.15)), crude::INK};
  pressed.box.shadow_offset = {1.0, 2.0};
  ui::Button::Look disabled{_sticker(DISABLED_FILL), DISABLED_TEXT};
  b->set_looks(normal, normal, pressed, disabled);
  b->set_expand_h(true);
  b->set_wrap(true);
  b->set_action(std::move(action));
  return b;
}

ui::Button* Game::_small_button(ui::Widget* parent, std::function<void()> action, Color fill) {
  ui::Button* b = _button(parent, std::move(action), fill, 18);
  b->set_expand_h(false);
  b->set_min_size({86.0, 64.0});
  // Tight margins and a short shadow in every state: a pressed small button only darkens.
  set_margins_and_shadow(*b, 6.0, Vec2{3.0, 4.0});
  return b;
}
