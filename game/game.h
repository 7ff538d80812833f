// The shell: the game the platform runs. It owns the run (sim/run.h) and hands the rules
// their inputs, records a daily run, and keeps the view, the HUD, the panels, the
// leaderboard, feedback and the saves; each group's operations are implemented in the source
// file named in its heading comment.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/content.h"
#include "game/particles.h"
#include "game/parts.h"
#include "game/sprites.h"
#include "platform/core/canvas.h"
#include "platform/core/geom.h"
#include "platform/core/platform.h"
#include "platform/core/random.h"
#include "replay/controls.h"
#include "replay/record.h"
#include "replay/replay.h"
#include "sim/effects.h"
#include "sim/run.h"
#include "ui/ui.h"

#ifndef QUELLMARK_SERVICE_ORIGIN
#define QUELLMARK_SERVICE_ORIGIN "https://scores.quellmark.example"
#endif

using platform::Color;
using platform::Lifecycle;
using platform::Rect;
using platform::Vec2;
// The run's types by their short names, for the shell's files and the tests.
using game::AvalancheBall;
using game::BuriedItem;
using game::CrewMember;
using game::DaveState;
using game::DaveVisit;
using game::GoldDrop;
using game::KyleState;
using game::PlacedHazard;
using game::Rock;
using game::SnowKind;
using game::Weather;

namespace game {

struct DriftingCloud {
  double x = 0.0;
  double y = 0.0;
  double s = 0.0;
  double v = 0.0;
};

struct FloatText {
  std::string text;
  Vec2 pos;
  Color col;
  int size = 28;
  double age = 0.0;
};

// What a screenshot run stages before its picture (--shot-event=).
enum class ShotEvent {
  None,
  Call,
  Feedback,
  Blizzard,
  Sunny,
  Daily,
  Board,
  Dave,
  Avalanche,
  Broken,
  Gold,
  Ending,
  Heat,
  Menu,
  Book,
  Hint,
  Update,
  Move,         // the MOVE MY GAME panel as it opens
  MoveCode,     // ... with a code got for this game
  MoveArrived,  // ... with a game arrived, asking again
  Watch,        // a run watched from its middle (the self-test bot's run of the day, or --watch=)
  Yesterday,    // the YESTERDAY tab with a final board of 80 players
  Histogram,    // TODAY'S MOUNTAIN after a clear, with where the player stands among 80
  Days,         // TODAY'S MOUNTAIN with a streak and the chart of the last dates' bests
};

// The leaderboard the panel shows: today's daily mountain, the fastest globe, or yesterday's
// daily mountain, whose board is final.
enum class Board { Daily, Globe, Yesterday };

// One bar of a daily board's histogram: the times from `from` up to (not including) `to`
// seconds; the last bar is open above.
struct TimeBucket {
  int64_t count = 0;
  double from = 0.0;
  std::optional<double> to;
};

class Game {
 public:
  // ---- constants ----
  static constexpr int SAVE_VERSION = 5;
  static constexpr int OLD_JOB_MAP[5] = {0, 2, 3, 4, 6};
  static constexpr Color SNOW_A{1.0, 1.0, 1.0, 1.0};
  static constexpr Color SNOW_B{0xdc / 255.0, 0xeb / 255.0, 1.0, 1.0};
  static constexpr Color SNOW_C{0.72, 0.84, 0.98, 0.6};
  static constexpr Color CLEAR{0.0, 0.0, 0.0, 0.0};
  static constexpr int RATE = 22050;
  static inline const std::string SAVE_PATH = "save.dat";
  static inline const std::string DAILY_PATH = "daily.dat";
  static const char* const VERSION;
  // The score service's default origin; the trusted download prefix and the
  // feedback address derive from it.
  static inline const std::string SERVICE_ORIGIN = QUELLMARK_SERVICE_ORIGIN;
  static inline const std::string DOWNLOAD_PREFIX = SERVICE_ORIGIN + "/";
  static inline const std::string FEEDBACK_URL = SERVICE_ORIGIN + "/feedback";
  static inline const std::string SCENE_FONT = "Humor Sans";

  // ---- the front-end parts: each one's controls and labels (parts.h) ----
  HudControls hud_ui;
  PanelControls panels_ui;
  BoardControls board_ui;
  FeedbackControls feedback_ui;
  TransferControls transfer_ui;
  WatchControls watch_ui;

  // ---- the run (run.h): the simulation's state ----
  game::Run run;

  explicit Game(platform::Platform& platform);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // ---- entry points the platform calls (core.cpp) ----
  void startup(const std::vector<std::string>& args);
  void process(double delta);
  void lifecycle(Lifecycle what);
  // The viewport in logical pixels, and how many device pixels the screen
  // has per logical pixel (more than 1 on a large or high-DPI screen).
  void set_viewport(Vec2 logical_size, double device_scale = 1.0);
  // Composes every layer of the scene and the HUD into the frame's canvas,
  // which is in device pixels: pixel_scale per logical viewport pixel.
  void render(platform::Canvas& frame);
  // Pointer input in logical viewport pixels (input.cpp).
  void pointer_down(Vec2 viewport_pos);
  void pointer_up(Vec2 viewport_pos);
  void pointer_motion(Vec2 viewport_pos);
  void pointer_wheel(Vec2 viewport_pos, double dy);
  void text_input(const std::string& utf8);
  void text_editing(const std::string& composition);
  void key_backspace();
  void key_enter(bool with_alt = false);
  void key_escape();
  void key_f11();
  // The desktop window's state as it now is; w x h in the window system's units.
  void window_changed(bool is_fullscreen, int w, int h);

  platform::Platform& plat;
  bool started = false;
  Vec2 viewport{720, 1280};
  double pixel_scale = 1.0;  // device pixels per logical pixel
  // False when the platform shows no frames (headless): the HUD's texts are
  // then made only for a screenshot, as nobody would see them.
  bool frames_shown = true;

  // ---- keys and the desktop window (input.cpp; saved with the settings) ----
  bool fullscreen = false;
  int window_w = 0;  // the last size out of fullscreen, window units; 0: none known
  int window_h = 0;
  // The close buttons that Esc presses, so that it does just what they do.

  void _toggle_fullscreen();

  // ---- start-up, frame loop, wobble, shake, autosave (core.cpp) ----
  double t_anim = 0.0;
  double boil_timer = 0.0;
  double save_timer = 10.0;
  double shake = 0.0;
  std::vector<DriftingCloud> clouds;
  platform::Font font;
  // The foreground layer is drawn straight into each frame (_draw_foreground),
  // since it changes every frame anyway; only the game's own picture is kept.
  // The picture covers the whole viewport and a margin for the screen shake;
  // bg_origin is where the scene's origin lies on it.
  std::unique_ptr<platform::Surface> bg;
  Vec2 bg_origin;
  bool bg_dirty = true;
  Vec2 scene_pos;             // base_pos plus the shake
  std::string pending_daily;  // a daily run asked for on the command line
  bool pending_daily_start = false;
  std::string capture_path;  // screenshot to write at the end of this frame
  int64_t wobble_ticks = 0;  // ticks so far, counted also while calm motion holds `boil`

  void _read_switches(const std::vector<std::string>& args);
  void _wobble_tick();
  void _step_shake(double delta);
  void _game_step(double delta);
  void _capture_frame();

  // ---- job lifecycle and the snow globe (jobs.cpp) ----
  double restart_armed = 0.0;
  double ending_t = 0.0;
  double shake_globe = 0.0;
  std::string done_text;  // what the job-complete panel says

  void _start_job(bool announce = true);
  void _globe_shaken();
  void _finish_job(bool restoring = false);
  void _next_job();
  void _show_ending();
  void _shake_the_globe();
  void _restart_pressed();
  void _reset_run();
  void _reset_shell();
  void _update_ending(double delta);
  void _restart_caption_reset();

  // ---- snow image (snow_image.cpp) ----
  platform::PixelImage img{GW, GH};
  platform::PixelImage tex{GW, GH};
  bool dirty = false;
  std::vector<uint32_t> img_changed;  // cells painted since the last upload
  std::vector<uint8_t> img_logged;    // per cell: listed in img_changed
  bool img_all_changed = true;        // too many to list: the upload copies all
  bool img_patterns = false;          // the special snows are painted with their patterns

  int _cell_look(int i) const;  // which of the image's colours the cell shows

  Color _cell_color(int i) const;
  bool _is_edge(int i) const;
  void _paint(int i);
  void _paint_around(int i);
  void _repaint_all();
  void _upload();
  void _show_patterns(bool on);  // repaints the image when that changes what it shows

  // ---- the inputs the rules act on (commands.cpp) ----
  // What the rules are told of the world and where their effects go: the shell applies
  // the effects after each step and each input (_apply_effects).
  game::World world;

  void _apply_effects();
  // Pointer input in scene coordinates, once the interface has let it through to the snow.
  void _on_press(Vec2 p);
  void _on_release(Vec2 p);
  void _on_motion(Vec2 p);
  // The inputs a daily run's record holds: each is recorded (when it is the outermost
  // input of a recorded run) and then handed to the rules.
  void _scrub_press(Vec2 p);
  void _scrub_motion(Vec2 p);
  Vec2 _stroke(Vec2 a, Vec2 b);  // where the brush ended (short of b where a hand could not reach)
  void _answer_call();
  void _decline_call();
  void _buy_tool();
  void _buy_kyle();
  void _buy_rank();
  void _buy_bribe();

  // ---- scene composition and effects (scene.cpp) ----
  ParticleEmitter spray;
  ParticleEmitter flakes;
  double scrub_anim = 0.0;
  std::vector<FloatText> float_texts;
  SpriteCache sprites;  // the foreground's figures, redrawn at each wobble tick

  std::unique_ptr<platform::Surface> _dot_tex(int r, Color fill, double px = 1.0);
  void _fit_dots();  // the emitters' dots at the device's resolution
  void _make_particles();
  void _set_tool_fx();
  void _float_text(Vec2 p, const std::string& text, Color col, int size = 34);
  void _spray_step(double delta);
  // on_sky: c is already filled with the sky's colour, so the sky's own fill is left out.
  void _draw_background(platform::Canvas& c, bool on_sky = false);
  void _fit_background();     // (re)makes `bg` for the viewport
  void _redraw_background();  // draws the picture into `bg`
  Color _sky_color() const;
  std::vector<Vec2> _mountain_outline() const;
  // With px > 0, c is a frame in device pixels at px per logical pixel:
  // figures come from the sprite cache and dots are painted 1:1. Otherwise
  // c is in scene pixels and everything is drawn where it stands.
  void _draw_foreground(platform::Canvas& c, double px = 0.0);
  // Starts the pictures a frame will paint: a new tick's sprites, the HUD's.
  void _draw_ahead(platform::Canvas& frame, double px, bool new_tick);
  void _draw_float_texts(platform::Canvas& c);
  void _draw_particles(platform::Canvas& c, double px = 0.0);
  void _update_float_texts(double delta);

  // ---- HUD, controls and toasts (hud.cpp) ----
  Vec2 base_pos;
  std::vector<std::string> toast_queue;
  double toast_time = 0.0;
  std::unique_ptr<ui::Root> hud;  // the HUD layer, root of every control
  double hud_safe_top = 0.0;      // the phone's notch or status bar, in viewport pixels
  double hud_safe_bottom = 0.0;   // the phone's home indicator or rounded corners below
  std::unique_ptr<platform::Surface> hud_measure;  // measures the top block's long lines

  ui::StyleBox _sticker(Color fill, double radius = 14.0) const;
  ui::Label* _label(ui::Widget* parent, int size, Color col, int outline = 9);
  // command: what the control does to the run, for the replay, which has no controls.
  ui::Button* _button(ui::Widget* parent, std::function<void()> action, Color fill, int size = 25,
                      game::Command command = game::Command::None);
  ui::Button* _small_button(ui::Widget* parent, std::function<void()> action, Color fill);
  void _build_hud();
  void _apply_layout();
  void _update_hud();
  void _toast(const std::string& msg);
  void _show_toast(const std::string& msg);
  bool _show_hint() const;
  void _hide_toast();
  void _hud_wobble();  // the wobble tick's redraw of the toast portrait
  void _draw_hud(platform::Canvas& c);
  bool _hud_blocks_scrub() const;
  // Pointer hand-over in logical viewport pixels; each says whether a control took it.
  bool _hud_press(Vec2 viewport_pos);
  bool _hud_release(Vec2 viewport_pos);
  bool _hud_motion(Vec2 viewport_pos);
  bool _hud_wheel(Vec2 viewport_pos, double steps);

  // ---- panels and overlays (panels.cpp) ----
  bool muted = false;
  bool buzz_on = true;
  bool patterns_on = false;  // marks on gold, yellow and ice snow (saved)
  bool calm_on = false;      // no screen shake, no boil, the globe shaken in place (saved)
  // --patterns and --calm: on for this run, without changing what the save holds.
  bool patterns_switch = false;
  bool calm_switch = false;

  void _build_panels();   // called by _build_hud in the stacking order
  void _layout_panels();  // called by _apply_layout
  void _apply_settings();
  void _toggle_sound();
  void _toggle_buzz();
  void _toggle_patterns();
  void _toggle_calm();
  bool _patterns() const { return patterns_on || patterns_switch; }
  bool _calm() const { return calm_on || calm_switch; }
  // Made after every other control, so the controls a daily run's record names keep their
  // numbers.
  void _build_access_toggles();
  void _open_menu();
  void _close_menu();
  void _open_book();
  void _close_book();
  ui::Widget* _book_row(ui::Widget* parent, const content::ItemSpec& spec, bool found);
  void _open_feedback();  // opens the feedback panel above the menu
  bool _overlay_open() const;
  void _show_done_panel(const std::string& text);
  void _hide_done_panel();
  void _set_ending_visible(bool on);
  bool _ending_visible() const;
  void _redraw_ending();
  void _set_restart_caption(const std::string& text);
  void _hide_call_panel();

  // ---- saving (save.cpp) ----
  // A save handed to the writer whose "saved:" line is still to come
  // (--selftest-save); the lines come in the order the saves were asked for.
  struct SaveInFlight {
    uint64_t ticket = 0;
    std::string summary;
    std::optional<platform::SaveOutcome::Status> status;  // none while the writer has it
    std::string reason;                                   // when it failed
  };
  std::vector<SaveInFlight> saves_in_flight;
  std::string save_failure;  // why saving fails at present; "" while it works
  bool save_held = false;    // a damaged save could not be set aside: never written over

  // False in the developer modes that write nothing to the data directory.
  bool _writes_files() const;
  // Takes the data directory for this run; false when another copy has it.
  bool _claim_data_dir();
  void _save_game();
  // The snapshot of the game as its record, uncompressed (MessagePack).
  std::string _save_record() const;
  // The snapshot as the bytes of a save file: the record, compressed.
  std::optional<std::string> _encode_save() const;
  // What the writer did with the saves handed over: lines, toasts, errors.
  void _poll_saves();
  // Waits for the writer, then tells what it did.
  void _finish_saves();
  // Moves a file that does not load out of the way, kept; its new name or "".
  std::string _keep_damaged(const std::string& name);
  // The same for a save an old version wrote, kept as "<name>.old-<time>".
  std::string _keep_old(const std::string& name);
  bool _load_game(bool quiet = false);
  // The bytes of one save file into the game state; false (and nothing
  // changed) when they are not a save this build can load.
  bool _load_save_bytes(const std::string& bytes, bool quiet = false);
  bool _saving_suppressed() const;
  std::string _save_summary() const;
  void _pay_offline(double saved_time);

  // ---- daily mountain (daily.cpp) ----
  std::string daily_info_player;
  std::string daily_info_name;
  std::map<std::string, double> daily_info_best;
  // The dates whose best run's record the data folder keeps ("run-DATE.qmr"), with that run's
  // time: the last KEPT_RUN_DATES of them, so the player can watch their own runs offline.
  std::map<std::string, double> daily_info_runs;
  static constexpr size_t KEPT_RUN_DATES = 30;
  // The longest streak ever, kept apart from the bests, which go after 31 days.
  int daily_info_longest = 0;
  // Keys of "daily.dat" this build does not know, as compact JSON of one object,
  // written back unchanged.
  std::string daily_info_extra = "{}";
  std::string daily_force_date;
  bool daily_held = false;  // a damaged "daily.dat" could not be set aside: never written over

  void _load_daily_info();
  // The text of "daily.dat" into daily_info; false when it is not a JSON object
  // (daily_info then holds the start values).
  bool _apply_daily_text(const std::string& text);
  void _save_daily_info();
  void _start_daily();
  void _finish_daily();
  void _end_daily();
  std::string _today();
  static std::string _run_file(const std::string& date);
  // Keeps the record of a new best of `date`; the oldest dates' records go past the bound.
  void _keep_own_run(const std::string& date, double time, const std::string& record);
  // Watches the player's own kept run of `date`; false (and told) when there is none to play.
  bool _watch_own_run(const std::string& date);

  // ---- leaderboard (leaderboard.cpp) ----
  // A score post not yet answered for good: sent again after a busy service's
  // wait or a post that got no reply, and a daily one kept in "daily.dat" until then.
  struct ScorePost {
    uint64_t ticket = 0;  // tells the post apart while it is in the queue
    std::string board;
    double score = 0.0;  // seconds, rounded to 0.1 as posted
    std::string meta;
    std::string version;  // the version that played the run
    std::string replay;   // the run's record, compressed; "" when none
    bool kept = false;    // written to "daily.dat"
    bool told = false;    // the player has heard it will be sent later
  };
  static constexpr double POST_TIMEOUT = 10.0;    // seconds
  static constexpr double RETRY_FIRST = 5.0;      // the back-off starts here and doubles
  static constexpr double RETRY_LONGEST = 300.0;  // up to this
  // A service's Retry-After is followed up to this.
  static constexpr double RETRY_AFTER_MOST = 900.0;
  // A board per date, and only a few dates' boards are open at once.
  static constexpr size_t MAX_KEPT_POSTS = 3;
  std::vector<ScorePost> lb_queue;  // first in line first; the one in flight among them
  uint64_t lb_post_ticket = 0;      // the post in flight, or 0
  uint64_t lb_last_ticket = 0;
  double lb_post_age = 0.0;  // game seconds the post in flight has waited
  double lb_retry_t = -1.0;  // game seconds until the queue is tried again; < 0: not waiting
  double lb_backoff = 0.0;   // the latest back-off; 0 after an answer for good

  // A kept post is sent again at once: the platform says the network is back.
  void network_back();
  // True while a score post is in flight or waiting to be sent again: a headless run then
  // keeps its frames to real time, so that the game's clock is the network's.
  bool awaits_score_post() const;

  std::string api_base = SERVICE_ORIGIN;
  bool api_override = false;
  Board lb_board = Board::Daily;
  // What the board shown said of the player: their place and the number of players.
  std::optional<int> lb_you_rank;
  std::optional<double> lb_you_score;
  int64_t lb_total = 0;
  int lb_get = 0;   // id of the board fetch in flight (0: none)
  int lb_post = 0;  // id of the score post in flight (0: none)
  // Replies check it, so a reply arriving after the game is gone does nothing.
  std::shared_ptr<bool> lb_alive = std::make_shared<bool>(true);

  void _build_leaderboard();  // called by _build_hud, as the topmost overlay
  // A daily post may carry the run's record (compressed bytes; sent as base64).
  void _post_score(const std::string& board, double secs, const std::string& meta,
                   const std::string& replay = "");
  std::string _board_name();
  void _fetch_board();
  void _on_board(const platform::HttpResponse& reply);
  void _on_score_posted(const platform::HttpResponse& reply, uint64_t ticket = 0);
  // Puts a post in the queue, merged with one for the same board (the better time stays).
  ScorePost& _queue_post(ScorePost post);
  void _send_post(const ScorePost& post);
  void _send_next_post();
  // The program may end now: a daily post still on its way is kept for the next start (a
  // time the service took already is taken again without a change).
  void _keep_unsent_posts();
  void _update_posts(double delta);
  // A reply that says to try later: the wait before the next try, in seconds.
  double _retry_wait(const platform::HttpResponse& reply);
  // The queue's daily posts as "daily.dat" keeps them, and back; bounded either way.
  nlohmann::json _kept_posts_json() const;
  void _read_kept_posts(const nlohmann::json& list);
  // Keeps in the file only what fits its bounds; the rest is still sent while the game runs.
  void _trim_kept_posts();
  void _drop_closed_posts();
  void _board_row(const std::string& text, bool you);
  // A row of yesterday's board, with WATCH for the run at that place.
  void _board_row_watch(const std::string& text, bool you, int rank);
  // The histogram of the board shown, with the player's bar marked, and the line under it.
  void _board_histogram(const std::vector<TimeBucket>& bars, std::optional<double> you_score,
                        std::optional<int> you_rank, int64_t total);
  // The daily tab's streaks and the chart of the last dates' bests.
  void _show_days();
  // SHARE: the day's best, its place on the board (once the board has it) and the streak.
  std::string _share_line();
  void _lb_share_pressed();
  std::string _board_date();  // the date of the daily board shown
  void _open_leaderboard(Board board = Board::Daily);
  void _lb_close_pressed();
  void _lb_play_pressed();
  void _lb_save_name(const std::string& submitted = "");
  bool _net_ok() const;

  // ---- moving a game to another device (transfer.cpp) ----
  int transfer_http = 0;  // the request under way (0: none)
  // --move-out and --move-in=CODE: a game moved from the command line, and the program ends.
  bool move_out_switch = false;
  std::string move_in_switch;
  bool move_exits = true;     // ... and the program ends once it is done (not so in a page's test)
  std::string received_save;  // a game that arrived and loads, until it replaces ours
  std::string received_player;  // ... and its player's id and name
  std::string received_name;

  void _build_transfer();  // made after every other control, as the menu's last
  void _start_move_switches();
  void _move_switch_done(bool moved);  // the panel's last words on the console, and the end
  std::string _move_summary() const;   // what moves: the globe, job, tools, crew, cash
  void _open_transfer();
  void _close_transfer();
  void _transfer_show(const std::string& text, const std::string& code = "");
  void _transfer_get_code();
  void _on_transfer_code(const platform::HttpResponse& r);
  void _transfer_enter_code();
  void _on_transfer_taken(const platform::HttpResponse& r);
  void _read_transfer_reply(const platform::HttpResponse& r);
  // A game that came and loads: the panel asks before it replaces ours.
  void _transfer_arrived(std::string save, std::string player, std::string name);
  void _transfer_replace();
  // Whether the bytes are a save this build can load, without loading them.
  static bool _save_loads(const std::string& bytes);

  // ---- feedback and the update notice (feedback.cpp) ----
  int fb_http = 0;           // the feedback request under way (0: none)
  int upd_req = 0;           // the version question (0: not asked)
  bool upd_waiting = false;  // its reply is still to come
  std::string upd_url;

  void _build_feedback();  // called by _build_hud in the stacking order
  void _close_feedback();
  void _send_feedback();
  void _on_feedback_sent(const platform::HttpResponse& r);
  static bool version_newer(const std::string& a, const std::string& b);
  void _on_update_info(const platform::HttpResponse& r);
  void _show_update(const std::string& version, const std::string& title, const std::string& url);
  void _on_update_pressed();
  void _ask_version();

  // ---- sound and vibration (sound.cpp) ----
  std::map<std::string, std::vector<int16_t>> sounds;
  std::map<std::string, int> players;
  int scrape = -1;
  double buzz_cd = 0.0;
  double scrape_vol = -45.0;
  double scrape_pitch = 1.0;

  void _make_audio();
  void _sfx(const std::string& name);
  void _buzz(int ms);
  void _update_feedback(double delta);

  // ---- self-test bot and screenshots (devmodes.cpp) ----
  bool selftest = false;
  bool selftest_save = false;
  bool fresh = false;
  std::string shot_path;
  int shot_frame = 0;
  ShotEvent shot_event = ShotEvent::None;
  Vec2 bot_pos{0, 300};
  double bot_dir = 1.0;
  bool bot_cooling = false;
  int shot_kyles = -1;
  std::optional<uint64_t> dev_seed;  // --seed=: the game-wide generator's seed

  void _bot(double delta);
  void _shot_step(double delta);
  // A screenshot with a service waits on the frame before its capture for the
  // replies it pictures (the board, the version question), and while it waits
  // no frame passes at all.
  bool _shot_waits_for_replies() const;
  // The event --shot-event= names; None for a name it does not know.
  static ShotEvent _shot_event_named(std::string_view name);
  void _shot_stage_start();
  void _shot_stage_event();

  // ---- the recorder of a daily run (replay.cpp) ----
  // A daily run is recorded from its start to its clear: every frame's duration and every
  // input the game acts on (replay/record.h has the format).
  bool recording = false;
  bool replaying = false;
  bool in_frame = false;  // inputs now come from inside the frame (the bot)
  int rec_depth = 0;      // input operations under way; only the outermost is an input
  std::string rec_raw;    // the record so far, uncompressed
  int64_t rec_x = 0;      // the last recorded point, in steps
  int64_t rec_y = 0;
  int64_t rec_dt = 0;              // the last recorded frame duration, microseconds
  int rec_moves = 0;               // motions acted on since the last frame
  std::optional<Vec2> rec_held;    // a motion merged into the next one, acted on at the latest
                                   // before the next frame
  std::string daily_record;        // the compressed record of the last cleared run, or ""
  double daily_clear_time = -1.0;  // the clearing time of the run, once cleared
  std::vector<game::Command> control_commands;  // what each of them does to the run
  std::vector<ui::Button*> controls;   // every button in the order made; a record names one so
  std::function<void()> frame_inputs;  // a replay's feed of the inputs from inside a frame

  // An input operation: only the outermost of nested ones is an input of its own, which a
  // daily run's hand limits count and its record holds.
  struct InputScope {
    explicit InputScope(Game& game)
        : g(game), top(game.rec_depth++ == 0), outer(top && game.recording) {}
    ~InputScope() { --g.rec_depth; }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;
    Game& g;
    const bool top;    // the outermost input operation, recorded or not
    const bool outer;  // ... and recorded
  };

  void _rec_start();
  void _rec_stop(bool keep);
  double _rec_frame(double delta);
  void _rec_event(game::RecEvent ev);
  Vec2 _rec_point(game::RecEvent ev, Vec2 p);
  void _rec_stroke(Vec2& a, Vec2& b);
  void _rec_control(int id);
  bool _rec_hold_motion(Vec2 p);  // true when the motion waits to be merged
  void _rec_flush_motion();
  // The self-test's check of its own record; false (and the exit asked for) on a mismatch.
  bool _replay_check(double t);

  // ---- watching a kept run (watch.cpp) ----
  // A run the service kept (or one of the player's own) is played in the scene by the
  // replay's own player on the shell's run and world; nothing is recorded or posted, and
  // leaving reloads the save as the end of a daily run does.
  static constexpr double WATCH_SPEEDS[4] = {1.0, 2.0, 4.0, 8.0};
  std::unique_ptr<ReplayPlayer> watch;
  std::string watch_raw;    // the unpacked record the player reads
  std::string watch_board;  // "daily:DATE"
  int watch_rank = 0;       // its place on the board; 0 for one of the player's own
  std::string watch_name;
  double watch_score = 0.0;  // the time on its row
  double watch_clock = 0.0;  // seconds of the record watched so far
  double watch_speed = 1.0;
  bool watch_paused = false;
  bool watch_told = false;                  // its end has been told
  int watch_frames = 0;                     // frames of the game it has been watched for
  int watch_get = 0;                        // the run's fetch in flight (0: none)
  std::string pending_watch;                // --watch=daily:DATE:RANK
  std::map<std::string, bool> watch_finds;  // the player's own finds, while watching
  bool watch_touch = false;                 // the player's own touch mode, while watching

  bool watching() const { return watch != nullptr; }
  void _build_watch();  // called by _build_hud, above everything
  void _layout_watch();
  // Asks the service for the run at `rank` of a daily board and watches it when it comes.
  void _fetch_run(const std::string& board, int rank);
  void _on_run(const platform::HttpResponse& reply, const std::string& board, int rank);
  // Starts watching an unpacked record; false (and the reason told) when it can't be played.
  bool _start_watch(std::string raw, const std::string& board, int rank, const std::string& name,
                    double score);
  void _watch_frame(double delta);
  void _watch_failed(const std::string& why);
  void _watch_tell(const std::string& text);
  void _watch_ended();
  void _leave_watch();
  void _set_watch_speed(double speed);
  void _toggle_watch_pause();
  void _update_watch_bar();
  // A button that is no control of the run's: not named in a record, not bound by a hand.
  ui::Button* _free_button(ui::Widget* parent, std::function<void()> action, Color fill,
                           int size = 22);
};

}  // namespace game

// The shell by its short names, for the platform's runners and the tests.
using game::Board;
using game::DriftingCloud;
using game::FloatText;
using game::Game;
using game::ShotEvent;
