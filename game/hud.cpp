// The HUD: the sticker look shared by every control, the top block with
// cash, job line, progress and rates, the corner buttons, the toast panel and
// its queue, the purchase bar, the placement of all of it for any viewport,
// the pointer hand-over to the controls, and the money and time formatters.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>

#include "drawing/crude.h"
#include "drawing/figures.h"
#include "game/game.h"
#include "platform/core/strfmt.h"
#include "sim/format.h"
#include "sim/hand.h"
#include "sim/jobs.h"
#include "sim/money.h"
#include "sim/tools.h"
#include "ui/text.h"

namespace {

using platform::strfmt;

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

// The HUD calls tool 8 by what it is.
std::string tool_name(int idx) {
  if (idx == 8) return "The Sun";
  return std::string(content::TOOLS[size_t(std::clamp(idx, 0, 8))].name);
}

// Sets a one-line label of the top block, at its own size when the text fits
// the block's width and a size smaller when it would not, so a long place name
// or a long rates line never pushes the block past the screen's edge. The row
// keeps the height of its own size, so the rows below stay where they are.
void set_fitted(Game& g, ui::Label& l, const std::string& text, int size, int outline) {
  if (text == l.text()) return;
  l.set_text(text);
  l.set_min_size({0.0, ui::line_height(size)});
  if (!g.hud_measure) g.hud_measure = g.plat.graphics.make_surface(4, 4);
  if (!g.hud_measure) return;
  platform::Canvas& c = g.hud_measure->canvas();
  const platform::Font font = g.hud->default_font();
  constexpr double room = 672.0;
  const double w = c.text_width(font, text, size);
  int fitted = size;
  if (w > room) {
    fitted = std::max(10, int(size * room / w));
    while (fitted > 10 && c.text_width(font, text, fitted) > room) --fitted;
  }
  l.set_font_size(fitted);
  // A smaller line gets a thinner outline, or the ink would eat the letters.
  l.set_outline(std::round(outline * double(fitted) / size), crude::INK);
}

}  // namespace

void Game::_build_hud() {
  hud = std::make_unique<ui::Root>(&plat.graphics);
  hud->set_viewport(viewport);
  // A focused text field brings up the keyboard or the input method.
  hud->on_start_text_input = [this] { plat.device.start_text_input(); };
  hud->on_stop_text_input = [this] { plat.device.stop_text_input(); };
  ui::Root& root = *hud;

  // Top block: cash, job line, progress bar with its caption, rates line. It
  // and everything in it let presses through to the snow.
  hud_ui.hud_top = root.add<ui::VBox>(2.0);
  hud_ui.hud_top->set_size({672.0, 170.0});
  hud_ui.cash_lbl = _label(hud_ui.hud_top, 64, crude::YELLOW, 12);
  hud_ui.job_lbl = _label(hud_ui.hud_top, 26, crude::WHITE, 9);
  ui::StyleBox fill;
  fill.fill = crude::GREEN;
  fill.border = crude::INK;
  fill.border_width = 4.0;
  fill.radius = 8.0;
  hud_ui.prog = hud_ui.hud_top->add<ui::ProgressBar>(_sticker(crude::WHITE, 10.0), fill);
  hud_ui.prog->set_range(0.0, 1.0);
  hud_ui.prog->set_min_size({0.0, 28.0});
  hud_ui.prog_in = _label(hud_ui.prog, 20, crude::INK, 0);
  hud_ui.prog_in->set_fill_parent(true);
  hud_ui.prog_in->set_text_align(ui::Align::Center);
  hud_ui.prog_in->set_text_valign(ui::Align::Center);
  hud_ui.prog_lbl = _label(hud_ui.hud_top, 22, crude::WHITE, 7);

  // The update notice's row; hidden until a newer version is announced.
  auto* upd = root.add<ui::HBox>(10.0);
  upd->set_size({680.0, 64.0});
  upd->hide();
  hud_ui.upd_row = upd;

  hud_ui.corner = root.add<ui::HBox>(10.0);
  hud_ui.corner->set_size({278.0, 64.0});
  hud_ui.daily_btn = _small_button(
      hud_ui.corner,
      [this] {
        lb_board = Board::Daily;
        _open_leaderboard();
      },
      crude::rgb_hex(0xffb347));
  hud_ui.daily_btn->set_text("DAILY");
  hud_ui.book_btn = _small_button(
      hud_ui.corner, [this] { _open_book(); }, crude::SKY);
  hud_ui.book_btn->set_text("LOST &\nFOUND");
  hud_ui.menu_btn = _small_button(
      hud_ui.corner, [this] { _open_menu(); }, crude::WHITE);
  hud_ui.menu_btn->set_text("MENU");

  hud_ui.toast_panel = root.add<ui::Panel>(_sticker(crude::WHITE));
  hud_ui.toast_panel->shrink_to_content();
  hud_ui.toast_panel->hide();
  auto* toast_row = hud_ui.toast_panel->add<ui::HBox>(12.0);
  hud_ui.portrait = toast_row->add<ui::DrawArea>(
      [](platform::Canvas& c, Vec2) {
        crude::dave_head(c, {38.0, 44.0}, 30.0, true);
      },
      Vec2{84.0, 84.0});
  hud_ui.portrait->set_overdraw(6.0);
  hud_ui.portrait->set_align_v(ui::Align::Center);
  hud_ui.toast_lbl = _label(toast_row, 26, crude::INK, 0);
  hud_ui.toast_lbl->set_wrap(true);
  hud_ui.toast_lbl->set_expand_h(true);
  hud_ui.toast_lbl->set_min_size({544.0, 0.0});

  hud_ui.bar = root.add<ui::HBox>(8.0);
  hud_ui.bar->set_size({688.0, 170.0});
  hud_ui.tool_btn = _button(
      hud_ui.bar, [this] { _buy_tool(); }, crude::YELLOW, 20, game::Command::BuyTool);
  hud_ui.kyle_btn = _button(
      hud_ui.bar, [this] { _buy_kyle(); }, crude::rgb_hex(0x7ee081), 20, game::Command::BuyKyle);
  hud_ui.rank_btn = _button(
      hud_ui.bar, [this] { _buy_rank(); }, crude::rgb_hex(0xc9a7ff), 20, game::Command::BuyRank);
  hud_ui.bribe_btn = _button(
      hud_ui.bar, [this] { _buy_bribe(); }, crude::PINK, 20, game::Command::BuyBribe);
  for (ui::Button* b : {hud_ui.tool_btn, hud_ui.kyle_btn, hud_ui.rank_btn, hud_ui.bribe_btn})
    set_margins_and_shadow(*b, 6.0, std::nullopt);

  // Job complete, Lost & Found, menu, ending and call, in that order above the bar.
  _build_panels();
  // The feedback and leaderboard overlays go on top of everything built so far.
  _build_feedback();
  _build_leaderboard();
  _build_access_toggles();
  // Over everything, and no control of the run's.
  _build_watch();
}

void Game::_apply_layout() {
  const double w = viewport.x;
  const double h = viewport.y;
  const double left = (w - VW) / 2.0;
  base_pos = Vec2{left, std::max(h - VH, 0.0)};
  world.screen_top = base_pos.y;
  scene_pos = base_pos;
  _fit_background();
  flakes.position = Vec2{360.0, -base_pos.y - 10.0};
  // A notch or status bar on a phone pushes the top rows down, and a home
  // indicator below lifts the purchase bar and the rows above it.
  hud_safe_top = 0.0;
  hud_safe_bottom = 0.0;
  if (plat.device.is_mobile()) {
    const Rect safe = plat.device.safe_area(viewport);
    hud_safe_top = std::max(safe.pos.y, 0.0);
    hud_safe_bottom = std::clamp(h - (safe.pos.y + safe.size.y), 0.0, h / 4.0);
  }
  if (!hud) return;
  hud->set_viewport(viewport);
  hud_ui.hud_top->set_position({left + 24.0, 10.0 + hud_safe_top});
  hud_ui.corner->set_position({left + 720.0 - 24.0 - 278.0, 14.0 + hud_safe_top});
  hud_ui.toast_panel->set_position({left + 20.0, 200.0 + hud_safe_top});
  hud_ui.bar->set_position({left + 14.0, h - 190.0 - hud_safe_bottom});
  hud_ui.upd_row->set_position({left + 20.0, h - 268.0 - hud_safe_bottom});
  _layout_panels();
  _layout_watch();
}

void Game::_update_hud() {
  if (!hud || (!frames_shown && capture_path.empty())) return;
  const std::string down = _tool_down(run);
  hud_ui.cash_lbl->set_text(game::_fmt(run.progress.cash));

  std::string state;
  if (run.progress.tool_idx > 0) {
    if (!down.empty()) {
      state = strfmt(" (%s)", down.c_str());
    } else {
      state = strfmt(" %d%%", int(std::ceil(run.progress.tool_hp * 100.0)));
      if (run.progress.tool_idx == SUN && run.progress.heat > 0.05)
        state += strfmt(" HEAT %d%%", int(run.progress.heat * 100.0));
    }
  }
  const std::string name = tool_name(run.progress.tool_idx);
  if (!run.day.daily.empty() && run.day.daily_setup) {
    set_fitted(*this, *hud_ui.job_lbl,
               strfmt("DAILY: %s  |  %s  |  %s%s", std::string(run.day.daily_setup->name).c_str(),
                      game::_fmt_clock(run.job.job_time).c_str(), name.c_str(), state.c_str()),
               26, 9);
  } else {
    const std::string title(_job(run).title);
    const std::string place =
        run.career.globe > 0 ? strfmt("Globe %d: %s", run.career.globe + 1, title.c_str()) : title;
    set_fitted(*this, *hud_ui.job_lbl,
               strfmt("%s  |  %s%s  |  Kyles: %d", place.c_str(), name.c_str(), state.c_str(),
                      run.progress.kyles),
               26, 9);
  }
  hud_ui.bar->set_opacity(run.day.daily.empty() ? 1.0 : 0.3);

  const double total = double(std::max<int64_t>(run.job.grid.snow_total, 1));
  const double cleared = 1.0 - double(run.job.grid.snow_left) / total;
  const double progress = std::clamp(cleared / DONE_AT, 0.0, 1.0);
  hud_ui.prog->set_value(progress);
  const int p = int(std::floor(progress * 100.0));
  hud_ui.prog_in->set_text(strfmt("%d%% DONE  -  %d%% TO GO", p, 100 - p));

  const double to_go = std::max(double(run.job.grid.snow_left) - 0.07 * total, 0.0);
  const double net = run.carry.r_you + run.carry.r_kyle - run.carry.r_add;
  std::string estimate = "LOSING TO THE SNOW!";
  if (run.job.job_done)
    estimate = "done!";
  else if (net > 0.0 && to_go / net < 3600.0)
    estimate = "done in ~" + game::_fmt_secs(to_go / net);
  if (run.progress.on_call > 0.0) estimate = "ON THE PHONE";
  const char* snow_word = "Snow";
  if (run.progress.weather == Weather::Blizzard)
    snow_word = "BLIZZARD";
  else if (run.progress.weather == Weather::Sunny)
    snow_word = "SUNNY";
  else if (_storm(run) >= 1.4)
    snow_word = "STORM";
  const std::string snow_txt = strfmt("%s +%.1f", snow_word, _pct(run, run.carry.r_add));
  set_fitted(*this, *hud_ui.prog_lbl,
             strfmt("You -%.1f   Kyles -%.1f   %s  (%%/sec)   %s", _pct(run, run.carry.r_you),
                    _pct(run, run.carry.r_kyle), snow_txt.c_str(), estimate.c_str()),
             22, 7);
  hud_ui.prog_lbl->set_color(net > 0.0 || run.job.job_done ? crude::WHITE
                                                           : crude::rgb_hex(0xff8080));

  // Purchase buttons.
  if (run.progress.tool_hp <= 0.0 && run.progress.tool_idx > 0) {
    const double price = _repair_price(run);
    hud_ui.tool_btn->set_text(strfmt("REPAIR %s\nor wait %ds\n%s", name.c_str(),
                                     int(std::ceil(run.progress.broken_t)),
                                     game::_fmt(price).c_str()));
    hud_ui.tool_btn->set_disabled(run.progress.cash < price);
  } else if (run.progress.tool_idx < 8) {
    const content::ToolSpec& next = content::TOOLS[size_t(run.progress.tool_idx + 1)];
    hud_ui.tool_btn->set_text(strfmt(
        "%s\n%.1fx FASTER\n%s", std::string(next.name).c_str(),
        game::_tool_rate(run.progress.tool_idx + 1) / game::_tool_rate(run.progress.tool_idx),
        game::_fmt(next.price).c_str()));
    hud_ui.tool_btn->set_disabled(run.progress.cash < next.price);
  } else {
    hud_ui.tool_btn->set_text("MAXED OUT\nYou are the Sun");
    hud_ui.tool_btn->set_disabled(true);
  }

  if (run.progress.kyles >= MAX_KYLES) {
    hud_ui.kyle_btn->set_text(strfmt("KYLE UNION\nfull crew\n(%d Kyles)", MAX_KYLES));
    hud_ui.kyle_btn->set_disabled(true);
  } else {
    const double price = _kyle_price(run);
    hud_ui.kyle_btn->set_text(strfmt("HIRE KYLE\n+%s/s\n%s", game::_fmt(_kyle_dps(run)).c_str(),
                                     game::_fmt(price).c_str()));
    hud_ui.kyle_btn->set_disabled(run.progress.cash < price);
  }

  const int rank = std::clamp(run.progress.kyle_rank, 0, 4);
  if (rank >= 4) {
    hud_ui.rank_btn->set_text(
        strfmt("KYLEZILLA\nmax rank\n(x%.0f dig)", content::KYLE_RANKS[4].mult));
    hud_ui.rank_btn->set_disabled(true);
  } else {
    const content::RankSpec& cur = content::KYLE_RANKS[size_t(rank)];
    const content::RankSpec& nxt = content::KYLE_RANKS[size_t(rank + 1)];
    const double price = _rank_price(run);
    hud_ui.rank_btn->set_text(strfmt("TRAIN KYLES\n%s x%.1f\n%s", std::string(nxt.name).c_str(),
                                     nxt.mult / cur.mult, game::_fmt(price).c_str()));
    hud_ui.rank_btn->set_disabled(run.progress.cash < price || run.progress.kyles <= 0);
  }

  const double b = run.progress.bribes;
  const double cut = 1.0 - (1.0 + 0.6 * b) / (1.0 + 0.6 * (b + 1.0));
  const double bribe = _bribe_price(run);
  hud_ui.bribe_btn->set_text(strfmt("BRIBE CLOUDS\n-%d%% snow\n%s", int(std::lround(cut * 100.0)),
                                    game::_fmt(bribe).c_str()));
  hud_ui.bribe_btn->set_disabled(run.progress.cash < bribe);
}

void Game::_toast(const std::string& msg) {
  // A line already waiting says nothing new, and would only hold back the ones after it.
  if (std::find(toast_queue.begin(), toast_queue.end(), msg) != toast_queue.end()) return;
  toast_queue.push_back(msg);
}

void Game::_show_toast(const std::string& msg) {
  static const std::string DAVE = "DAVE: ";
  const bool from_dave = msg.rfind(DAVE, 0) == 0;
  // Dave's lines keep to the same panel width beside his portrait.
  toast_time = toast_queue.empty() ? 4.0 : 2.6;
  if (hud_ui.toast_panel) {
    hud_ui.portrait->set_visible(from_dave);
    if (from_dave) hud_ui.portrait->queue_redraw();
    hud_ui.toast_lbl->set_min_size({from_dave ? 544.0 : 644.0, 0.0});
    hud_ui.toast_lbl->set_text(from_dave ? msg.substr(DAVE.size()) : msg);
    hud_ui.toast_panel->show();
  }
  if (from_dave) _sfx("ring");
}

void Game::_hide_toast() {
  if (hud_ui.toast_panel) hud_ui.toast_panel->hide();
}

void Game::_hud_wobble() {
  if (hud_ui.portrait && hud_ui.portrait->visible_in_tree()) hud_ui.portrait->queue_redraw();
}

bool Game::_show_hint() const {
  return !run.progress.ever_scrubbed && run.progress.job_idx == 0 && run.progress.tool_idx == 0 &&
         run.progress.cash < 0.01 && !selftest &&
         (shot_path.empty() || shot_event == ShotEvent::Hint);
}

void Game::_draw_hud(platform::Canvas& c) {
  if (hud) hud->draw(c, pixel_scale);
}

// Presses can come before the first frame is drawn, so the controls are laid
// out first to be found where they will be seen.
bool Game::_hud_press(Vec2 viewport_pos) {
  if (!hud) return false;
  hud->layout();
  return hud->press(viewport_pos);
}
bool Game::_hud_release(Vec2 viewport_pos) {
  return hud && hud->release(viewport_pos);
}
bool Game::_hud_motion(Vec2 viewport_pos) {
  if (!hud) return false;
  hud->layout();
  return hud->motion(viewport_pos);
}
bool Game::_hud_wheel(Vec2 viewport_pos, double steps) {
  if (!hud) return false;
  hud->layout();
  return hud->wheel(viewport_pos, steps);
}

// A full-screen overlay that is up owns the pointer, whoever built it.
bool Game::_hud_blocks_scrub() const {
  if (!hud) return false;
  for (const auto& ch : hud->children())
    if (ch->visible() && dynamic_cast<const ui::Overlay*>(ch.get())) return true;
  return false;
}

ui::StyleBox Game::_sticker(Color fill, double radius) const {
  return ui::sticker(fill, radius);
}

ui::Label* Game::_label(ui::Widget* parent, int size, Color col, int outline) {
  auto* l = parent->add<ui::Label>("", size, col);
  l->set_outline(double(outline), crude::INK);
  l->set_takes_pointer(false);
  return l;
}

ui::Button* Game::_button(ui::Widget* parent, std::function<void()> action, Color fill, int size,
                          game::Command command) {
  auto* b = parent->add<ui::Button>("", size);
  ui::Button::Look normal{_sticker(fill), crude::INK};
  // Pressed: a darker fill and the shadow pulled in, as if pushed into the page.
  ui::Button::Look pressed{_sticker(crude::darkened(fill, 0.15)), crude::INK};
  pressed.box.shadow_offset = {1.0, 2.0};
  ui::Button::Look disabled{_sticker(DISABLED_FILL), DISABLED_TEXT};
  b->set_looks(normal, normal, pressed, disabled);
  b->set_expand_h(true);
  b->set_wrap(true);
  // A control is named in a daily run's record by the order it was made in. A control out of
  // sight does nothing, so a press that ends after its panel closed is no press.
  const int id = int(controls.size());
  controls.push_back(b);
  control_commands.push_back(command);
  b->set_action([this, b, id, act = std::move(action)] {
    if (!b->visible_in_tree()) return;
    InputScope in(*this);
    if (in.top && game::_hand_bound(run) && !game::_hand_take_control(run)) return;
    if (in.outer) _rec_control(id);
    act();
  });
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
