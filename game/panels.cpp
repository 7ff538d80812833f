// Panels and overlays: the job-complete panel, the ending with the snow globe, the incoming
// call, the menu with the sound, vibration, pattern and calm-motion settings, and Dave's Lost
// & Found book. They are built once on the HUD layer and only shown, hidden and retitled
// afterwards; the book alone rebuilds its rows each time it opens.
#include <algorithm>
#include <cmath>

#include "drawing/crude.h"
#include "drawing/figures.h"
#include "game/game.h"
#include "platform/core/strfmt.h"
#include "sim/events.h"
#include "sim/jobs.h"

namespace {

using crude::rgb_hex;

constexpr Color PAPER = rgb_hex(0xfffbe6);
constexpr Color CALL_FILL = rgb_hex(0xfff3b0);
constexpr Color WALL = rgb_hex(0xe9d8b4);
constexpr Color ANSWER_GREEN = rgb_hex(0x7ee081);
constexpr Color BOARD_ORANGE = rgb_hex(0xffb347);
constexpr Color VERSION_GREY = rgb_hex(0x777777);
constexpr Color NOTE_GREY = rgb_hex(0x444444);
constexpr Color LOST_GREY = rgb_hex(0xd9d9d9);

constexpr const char* HOW_TO_PLAY =
    "HOW TO PLAY\n"
    "- Rub the snow. On a phone the brush (the ring) sits above your thumb so you can see it.\n"
    "- Clear 93% of the mountain to finish the job. It keeps snowing.\n"
    "- Buried stuff pays bonuses and goes in Dave's Lost & Found.\n"
    "- Bigger tools scrub faster. Kyles dig for you, even while you're away.\n"
    "- Don't scrub the very top too hard. Avalanches.";

bool shown(const ui::Widget* w) {
  return w && w->visible();
}

// The top inset that keeps the upper panels clear of a notch; desktops have none.
double safe_top(Game& g) {
  if (!g.plat.device.is_mobile()) return 0.0;
  return std::max(0.0, g.plat.device.safe_area(g.viewport).pos.y);
}

// The menu always opens the fastest-globe board.
void open_globe_board(Game& g) {
  g._open_leaderboard(Board::Globe);
}

// A sticker button with its caption, minimum height (0: as high as its caption needs) and
// font size.
ui::Button* button(Game& g, ui::Widget* parent, const std::string& caption, Color fill,
                   double min_h, int size, std::function<void()> action,
                   game::Command command = game::Command::None) {
  ui::Button* b = g._button(parent, std::move(action), fill, size, command);
  b->set_text(caption);
  if (min_h > 0) b->set_min_size({0, min_h});
  return b;
}

ui::Label* version_line(Game& g, ui::Widget* parent) {
  ui::Label* l = g._label(parent, 18, VERSION_GREY, 0);
  l->set_text(std::string("Quellmark v") + Game::VERSION);
  l->set_text_align(ui::Align::Center);
  return l;
}

}  // namespace

void Game::_build_panels() {
  if (!hud) return;

  // Job complete: its text comes from the job flow.
  panels_ui.done_panel = hud->add<ui::Panel>(_sticker(crude::WHITE, 22));
  panels_ui.done_panel->hide();
  auto* done_stack = panels_ui.done_panel->add<ui::VBox>(24);
  panels_ui.done_lbl = _label(done_stack, 30, crude::INK, 0);
  panels_ui.done_lbl->set_wrap(true);
  panels_ui.done_lbl->set_text_align(ui::Align::Center);
  panels_ui.done_lbl->set_min_size({596, 0});
  button(*this, done_stack, "NEXT JOB", crude::YELLOW, 90, 36, [this] { _next_job(); });

  // Lost & Found; the rows are made when it opens.
  panels_ui.book_layer = hud->add<ui::Overlay>();
  panels_ui.book_layer->hide();
  panels_ui.book_panel = panels_ui.book_layer->add<ui::Panel>(_sticker(PAPER, 22));
  auto* book_stack = panels_ui.book_panel->add<ui::VBox>(12);
  panels_ui.book_title = _label(book_stack, 32, crude::INK, 0);
  auto* scroll = book_stack->add<ui::ScrollArea>();
  scroll->set_expand_v(true);
  panels_ui.book_list = scroll->add<ui::VBox>(10);
  version_line(*this, book_stack);
  panels_ui.book_close =
      button(*this, book_stack, "CLOSE", crude::YELLOW, 76, 25, [this] { _close_book(); });

  // The menu.
  panels_ui.menu_layer = hud->add<ui::Overlay>();
  panels_ui.menu_layer->hide();
  panels_ui.menu_panel = panels_ui.menu_layer->add<ui::Panel>(_sticker(PAPER, 22));
  auto* menu_stack = panels_ui.menu_panel->add<ui::VBox>(16);
  ui::Label* title = _label(menu_stack, 40, crude::INK, 0);
  title->set_text("MENU");
  title->set_text_align(ui::Align::Center);
  auto* toggle_rows = menu_stack->add<ui::VBox>(14);
  auto* toggles = toggle_rows->add<ui::HBox>(14);
  panels_ui.sound_btn =
      button(*this, toggles, "", crude::WHITE, 90, 25, [this] { _toggle_sound(); });
  panels_ui.buzz_btn = button(*this, toggles, "", crude::WHITE, 90, 25, [this] { _toggle_buzz(); });
  // PATTERNS and CALM MOTION go here once every other control is made.
  panels_ui.access_row = toggle_rows->add<ui::HBox>(14);
  ui::Label* how = _label(menu_stack, 23, crude::INK, 0);
  how->set_wrap(true);
  how->set_min_size({570, 0});
  how->set_text(HOW_TO_PLAY);
  button(*this, menu_stack, "LEADERBOARDS", BOARD_ORANGE, 80, 25, [this] {
    _close_menu();
    open_globe_board(*this);
  });
  button(*this, menu_stack, "SEND FEEDBACK TO VESSIK", crude::SKY, 80, 25,
         [this] { _open_feedback(); });
  // MOVE MY GAME goes here once every other control is made.
  panels_ui.move_row = menu_stack->add<ui::HBox>(0);
  panels_ui.restart_btn = button(
      *this, menu_stack, "RESTART GAME", crude::RED, 80, 25, [this] { _restart_pressed(); },
      game::Command::Restart);
  version_line(*this, menu_stack);
  panels_ui.menu_close =
      button(*this, menu_stack, "CLOSE", crude::YELLOW, 76, 25, [this] { _close_menu(); });
  _apply_settings();

  // The ending: a wall over the whole HUD, the globe on its shelf, the text and the shake.
  panels_ui.ending_layer = hud->add<ui::Overlay>(WALL);
  panels_ui.ending_layer->hide();
  panels_ui.ending_art =
      panels_ui.ending_layer->add<ui::DrawArea>([this](platform::Canvas& c, Vec2 size) {
        const double r = 170.0;
        const Vec2 centre{size.x * 0.5, size.y * 0.42};
        // Calm motion shakes the snow inside the globe but leaves the globe in place.
        crude::snow_globe(c, centre, r, std::clamp(shake_globe, 0.0, 1.0), ending_t,
                          content::parse_hex_color(_job(run).rock), _calm() ? 0.0 : 14.0);
        crude::dave_head(c, centre + Vec2{1.25 * r, -1.25 * r}, 90, shake_globe > 0.0);
        if (shake_globe > 0.0) crude::blob(c, centre + Vec2{0.9 * r, -0.2 * r}, 46, crude::SKIN, 4);
      });
  // It changes every frame it is up, so a cached copy would only cost a repaint.
  panels_ui.ending_art->set_cached(false);
  panels_ui.ending_art->set_fill_parent(true);
  // The text and the button sit on the bottom edge, 40 px up; a taller font grows them
  // upward rather than off the screen.
  panels_ui.ending_box = panels_ui.ending_layer->add<ui::VBox>(18);
  panels_ui.ending_box->set_alignment(ui::Align::End);
  panels_ui.ending_box->set_fill_parent(true, {40, 0, 40, 40});
  ui::Label* ending_text = _label(panels_ui.ending_box, 28, crude::INK, 0);
  ending_text->set_wrap(true);
  ending_text->set_text_align(ui::Align::Center);
  ending_text->set_text(content::ENDING);
  button(*this, panels_ui.ending_box,
         "SHAKE THE GLOBE\n(New Game+: deeper snow, better pay. Lost & Found is kept.)",
         crude::YELLOW, 120, 25, [this] { _shake_the_globe(); });

  // The incoming call, above everything a call may interrupt.
  panels_ui.ring_panel = hud->add<ui::Panel>(_sticker(CALL_FILL, 14));
  panels_ui.ring_panel->hide();
  auto* ring_row = panels_ui.ring_panel->add<ui::HBox>(12);
  // The head shifts only at wobble ticks, like the rest of the drawn world: the sideways
  // offset is sampled once per tick.
  auto* face = ring_row->add<ui::DrawArea>(
      [this, tick = int64_t(-1), t = 0.0](platform::Canvas& c, Vec2) mutable {
        if (tick != crude::boil) {
          tick = crude::boil;
          t = t_anim;
        }
        crude::dave_head(c, {38.0 + 2.0 * std::sin(40.0 * t), 44.0}, 30, false);
      },
      Vec2{84, 84});
  face->set_cached(false);
  auto* ring_stack = ring_row->add<ui::VBox>(6);
  ring_stack->set_expand_h(true);
  _label(ring_stack, 28, crude::INK, 0)->set_text("DAVE IS CALLING...");
  auto* ring_buttons = ring_stack->add<ui::HBox>(10);
  button(
      *this, ring_buttons, "ANSWER\n(pause, he tips)", ANSWER_GREEN, 0, 22,
      [this] { _answer_call(); }, game::Command::Answer);
  button(
      *this, ring_buttons, "DECLINE\n(he calls back)", crude::RED, 0, 22,
      [this] { _decline_call(); }, game::Command::Decline);
}

void Game::_build_access_toggles() {
  if (!panels_ui.access_row) return;
  panels_ui.patterns_btn =
      button(*this, panels_ui.access_row, "", crude::WHITE, 90, 25, [this] { _toggle_patterns(); });
  panels_ui.calm_btn =
      button(*this, panels_ui.access_row, "", crude::WHITE, 90, 25, [this] { _toggle_calm(); });
  _apply_settings();
  if (panels_ui.move_row)
    transfer_ui.tr_open = button(*this, panels_ui.move_row, "MOVE MY GAME",
                                 crude::rgb_hex(0xc9a7ff), 80, 25, [this] { _open_transfer(); });
  _build_transfer();
}

void Game::_layout_panels() {
  if (!hud) return;
  const double w = viewport.x;
  const double h = viewport.y;
  const double left = (w - VW) / 2.0;
  const double top = safe_top(*this);
  if (panels_ui.done_panel) panels_ui.done_panel->set_position({left + 46, h / 2 - 300});
  if (panels_ui.ring_panel) {
    panels_ui.ring_panel->set_position({left + 20, h - 400 - hud_safe_bottom});
    panels_ui.ring_panel->set_size({680, 0});
  }
  if (panels_ui.menu_panel) {
    panels_ui.menu_panel->set_position({left + 40, 120 + top});
    panels_ui.menu_panel->set_size({640, 0});
  }
  if (panels_ui.book_panel) {
    panels_ui.book_panel->set_position({left + 30, 90 + top});
    panels_ui.book_panel->set_size({660, std::max(h - 180 - top, 0.0)});
  }
}

void Game::_apply_settings() {
  // Muting is at the master output: players keep running, so unmuting brings back what still
  // sounds.
  plat.audio.set_master_mute(muted);
  if (panels_ui.sound_btn)
    panels_ui.sound_btn->set_text(std::string("SOUND\n") + (muted ? "OFF" : "ON"));
  if (panels_ui.buzz_btn)
    panels_ui.buzz_btn->set_text(std::string("BUZZ\n") + (buzz_on ? "ON" : "OFF"));
  if (panels_ui.patterns_btn)
    panels_ui.patterns_btn->set_text(std::string("PATTERNS\n") + (_patterns() ? "ON" : "OFF"));
  if (panels_ui.calm_btn)
    panels_ui.calm_btn->set_text(std::string("CALM MOTION\n") + (_calm() ? "ON" : "OFF"));
  _show_patterns(_patterns());
}

void Game::_toggle_sound() {
  muted = !muted;
  _apply_settings();
  _save_game();
}

void Game::_toggle_buzz() {
  buzz_on = !buzz_on;
  _apply_settings();
  // A pulse right away shows what "on" feels like; _buzz stays still when it is off.
  _buzz(40);
  _save_game();
}

// A switch's setting for the run gives way to the player's choice, which the save keeps.
void Game::_toggle_patterns() {
  patterns_on = !_patterns();
  patterns_switch = false;
  _apply_settings();
  _save_game();
}

void Game::_toggle_calm() {
  calm_on = !_calm();
  calm_switch = false;
  _apply_settings();
  _save_game();
}

void Game::_open_menu() {
  restart_armed = 0.0;
  _set_restart_caption(run.day.daily.empty() ? "RESTART GAME" : "LEAVE THE DAILY MOUNTAIN");
  if (panels_ui.menu_layer) panels_ui.menu_layer->show();
  run.carry.digging = false;
  _sfx("blip");
}

void Game::_close_menu() {
  if (panels_ui.menu_layer) panels_ui.menu_layer->hide();
}

ui::Widget* Game::_book_row(ui::Widget* parent, const content::ItemSpec& spec, bool found) {
  auto* row = parent->add<ui::HBox>(14);
  const std::string kind(content::kind_name(spec.kind));
  const Color col = content::parse_hex_color(spec.color);
  const int w = std::max(spec.w, 1);
  const int h = std::max(spec.h, 1);
  const int salt = int(spec.name.size()) * 7 + w;
  row->add<ui::DrawArea>(
      [this, found, kind, col, w, h, salt](platform::Canvas& c, Vec2 size) {
        if (found) {
          const double s = std::min({96.0 / w, 70.0 / h, 1.6});
          const Vec2 dim{w * s, h * s};
          crude::item(c, kind, Rect{(size - dim) * 0.5, dim}, col, salt);
        } else {
          crude::box(c, Rect{{14, 6}, {82, 72}}, LOST_GREY, 3, salt);
          crude::text(c, font, {14, 62}, "?", 52, crude::WHITE, 82);
        }
      },
      Vec2{110, 84});
  auto* text = row->add<ui::VBox>();
  text->set_expand_h(true);
  _label(text, 24, crude::INK, 0)->set_text(found ? spec.name : "???");
  ui::Label* note = _label(text, 19, NOTE_GREY, 0);
  note->set_wrap(true);
  note->set_text(found ? spec.msg : "Still lost. Probably Dave's fault.");
  return row;
}

void Game::_open_book() {
  if (panels_ui.book_list) {
    panels_ui.book_list->clear_children();
    int count = 0;
    for (const content::JobSpec& job : content::JOBS) {
      _label(panels_ui.book_list, 28, crude::INK, 0)->set_text(job.title);
      for (const content::ItemSpec& it : job.items) {
        _book_row(panels_ui.book_list, it, run.career.collection.count(std::string(it.name)) > 0);
        ++count;
      }
    }
    if (panels_ui.book_title) {
      panels_ui.book_title->set_text(platform::strfmt("DAVE'S LOST & FOUND   %d / %d",
                                                      int(run.career.collection.size()), count));
    }
    // Each opening starts at the first page.
    if (auto* scroll = dynamic_cast<ui::ScrollArea*>(panels_ui.book_list->parent()))
      scroll->set_scroll(0);
  }
  if (panels_ui.book_layer) panels_ui.book_layer->show();
  run.carry.digging = false;
  _sfx("blip");
}

void Game::_close_book() {
  if (panels_ui.book_layer) panels_ui.book_layer->hide();
}

bool Game::_overlay_open() const {
  return shown(panels_ui.menu_layer) || shown(panels_ui.book_layer) ||
         shown(panels_ui.ending_layer) || shown(feedback_ui.fb_layer) ||
         shown(transfer_ui.tr_layer);
}

void Game::_show_done_panel(const std::string& text) {
  if (panels_ui.done_lbl) panels_ui.done_lbl->set_text(text);
  if (panels_ui.done_panel) panels_ui.done_panel->show();
}

void Game::_hide_done_panel() {
  if (panels_ui.done_panel) panels_ui.done_panel->hide();
}

void Game::_set_ending_visible(bool on) {
  if (panels_ui.ending_layer) panels_ui.ending_layer->set_visible(on);
}

bool Game::_ending_visible() const {
  return shown(panels_ui.ending_layer);
}

void Game::_redraw_ending() {
  if (panels_ui.ending_art) panels_ui.ending_art->queue_redraw();
}

void Game::_set_restart_caption(const std::string& text) {
  if (panels_ui.restart_btn) panels_ui.restart_btn->set_text(text);
}

void Game::_hide_call_panel() {
  if (panels_ui.ring_panel) panels_ui.ring_panel->hide();
}
