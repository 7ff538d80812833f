// The front-end parts of the shell, each one's controls and labels: the HUD, the panels and
// overlays, the leaderboard and feedback. The widgets themselves belong to the HUD's root;
// these are the parts' handles on them, made when the part is built.
#pragma once

namespace ui {
class Button;
class DrawArea;
class HBox;
class Label;
class Overlay;
class Panel;
class ProgressBar;
class TextArea;
class TextField;
class VBox;
class Widget;
}  // namespace ui

namespace game {

// The HUD (hud.cpp): the top block, the corner's buttons, the toast and the bar.
struct HudControls {
  ui::VBox* hud_top = nullptr;
  ui::Label* cash_lbl = nullptr;
  ui::Label* job_lbl = nullptr;
  ui::ProgressBar* prog = nullptr;
  ui::Label* prog_in = nullptr;
  ui::Label* prog_lbl = nullptr;
  ui::HBox* corner = nullptr;
  ui::Button* daily_btn = nullptr;
  ui::Button* book_btn = nullptr;
  ui::Button* menu_btn = nullptr;
  ui::Panel* toast_panel = nullptr;
  ui::DrawArea* portrait = nullptr;
  ui::Label* toast_lbl = nullptr;
  ui::HBox* bar = nullptr;
  ui::Button* tool_btn = nullptr;
  ui::Button* kyle_btn = nullptr;
  ui::Button* rank_btn = nullptr;
  ui::Button* bribe_btn = nullptr;
  ui::Widget* upd_row = nullptr;  // the update notice's row (feedback.cpp fills it)
};

// The panels and overlays (panels.cpp): the job's end, the book, the menu, the ending, the call.
struct PanelControls {
  ui::Panel* done_panel = nullptr;
  ui::Label* done_lbl = nullptr;
  ui::Overlay* ending_layer = nullptr;
  ui::Panel* ring_panel = nullptr;
  ui::Overlay* menu_layer = nullptr;
  ui::Panel* menu_panel = nullptr;
  ui::Button* sound_btn = nullptr;
  ui::Button* buzz_btn = nullptr;
  ui::HBox* access_row = nullptr;
  ui::HBox* move_row = nullptr;  // the menu's row for MOVE MY GAME, filled once the rest is made //
                                 // the second row of toggles, under SOUND and BUZZ
  ui::Button* patterns_btn = nullptr;
  ui::Button* calm_btn = nullptr;
  ui::Button* restart_btn = nullptr;
  ui::Overlay* book_layer = nullptr;
  ui::Panel* book_panel = nullptr;
  ui::VBox* book_list = nullptr;
  ui::Label* book_title = nullptr;
  ui::DrawArea* ending_art = nullptr;  // the globe, Dave and his hand
  ui::VBox* ending_box = nullptr;      // the ending text and the shake button
  ui::Button* book_close = nullptr;
  ui::Button* menu_close = nullptr;
};

// The leaderboard (leaderboard.cpp).
struct BoardControls {
  ui::Overlay* lb_layer = nullptr;
  ui::Label* lb_title = nullptr;
  ui::Label* lb_msg = nullptr;
  ui::VBox* lb_rows = nullptr;
  ui::TextField* lb_name = nullptr;
  ui::Button* lb_play = nullptr;
  ui::Button* lb_close = nullptr;
  ui::Button* lb_today_btn = nullptr;
  ui::Button* lb_globe_btn = nullptr;
  ui::Button* lb_yesterday_btn = nullptr;
  ui::Button* lb_share = nullptr;  // after a daily clear
  ui::VBox* lb_days = nullptr;     // the daily tab's streaks and chart of the last dates
  ui::VBox* lb_stand = nullptr;    // a daily board's histogram and where the player stands
};

// Moving a game to another device (transfer.cpp).
struct TransferControls {
  ui::Overlay* tr_layer = nullptr;
  ui::Label* tr_msg = nullptr;
  ui::Label* tr_code = nullptr;  // a code got here, shown large
  ui::TextField* tr_field = nullptr;
  ui::Button* tr_get = nullptr;
  ui::Button* tr_enter = nullptr;
  ui::Button* tr_replace = nullptr;  // shown once a game arrived, to ask again
  ui::Button* tr_close = nullptr;
  ui::Button* tr_open = nullptr;  // the menu's MOVE MY GAME
};

// Feedback and the update notice (feedback.cpp).
struct FeedbackControls {
  ui::Overlay* fb_layer = nullptr;
  ui::TextArea* fb_text = nullptr;
  ui::Label* fb_status = nullptr;
  ui::Button* fb_send = nullptr;
  ui::Button* upd_btn = nullptr;
  ui::Button* fb_close = nullptr;
};

// Watching a kept run (watch.cpp): the bar over the scene with the run's name, its progress,
// pause, the speeds and the way back.
struct WatchControls {
  ui::Overlay* layer = nullptr;
  ui::Panel* panel = nullptr;
  ui::Label* title = nullptr;
  ui::ProgressBar* progress = nullptr;
  ui::Label* progress_in = nullptr;
  ui::Button* pause = nullptr;
  ui::Button* speeds[4] = {};
  ui::Button* leave = nullptr;
};

}  // namespace game
