// Start-up, the command-line switches, the per-frame update in its fixed
// order, the wobble tick with the drifting clouds, the screen shake, the
// autosave countdown, the lifecycle saves and the composition of a frame.
#include <cmath>
#include <cstdlib>
#include <optional>

#include "drawing/crude.h"
#include "game/game.h"
#include "platform/core/strfmt.h"
#include "sim/daily.h"
#include "sim/hand.h"
#include "sim/step.h"

#ifndef QUELLMARK_VERSION
#define QUELLMARK_VERSION "dev"
#endif

const char* const Game::VERSION = QUELLMARK_VERSION;

namespace {

// Whole number of a switch value: optional sign, then the digits it holds;
// text without digits counts 0.
int whole_number(const std::string& text) {
  long long v = 0;
  bool neg = false;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > 1000000000LL) v = 1000000000LL;
  }
  return int(neg ? -v : v);
}

int clamp_int(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// The leading digits of a switch value as a 64-bit number, for seeds (0
// without digits; numbers past 2^64 wrap).
uint64_t whole_unsigned(const std::string& text) {
  uint64_t v = 0;
  for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + uint64_t(text[i] - '0');
  }
  return v;
}

uint64_t seed_from(platform::Device& device) {
  auto bytes = device.secure_random(8);
  uint64_t s = 0;
  for (uint8_t b : bytes) s = (s << 8) | b;
  return s;
}

}  // namespace

Game::Game(platform::Platform& platform) : plat(platform) {
  world.frames = &plat.frame_counter;
}

// Nothing handed to the writer is lost with the game.
Game::~Game() {
  // Every save asked for is on disk (and told, with --selftest-save) before the game goes.
  _finish_saves();
}

void Game::_read_switches(const std::vector<std::string>& args) {
  // First matching row wins; switches ending in "=" match by prefix.
  struct Row {
    const char* name;
    bool prefix;
  };
  static const Row rows[] = {
      {"--selftest", false},   {"--selftest-save", false}, {"--fresh", false},
      {"--shot=", true},       {"--shot-job=", true},      {"--shot-tool=", true},
      {"--shot-kyles=", true}, {"--shot-event=", true},    {"--globe=", true},
      {"--shot-rank=", true},  {"--touch", false},         {"--api=", true},
      {"--daily", false},      {"--daily-date=", true},    {"--seed=", true},
      {"--patterns", false},   {"--calm", false},          {"--move-out", false},
      {"--move-in=", true},    {"--watch=", true},         {"--watch-speed=", true},
  };
  for (const std::string& arg : args) {
    int row = -1;
    std::string value;
    for (int r = 0; r < int(std::size(rows)); ++r) {
      const std::string name = rows[r].name;
      if (rows[r].prefix ? arg.rfind(name, 0) == 0 : arg == name) {
        row = r;
        value = rows[r].prefix ? arg.substr(name.size()) : std::string();
        break;
      }
    }
    switch (row) {
      case 0:
        selftest = true;
        break;
      case 1:
        selftest_save = true;
        break;
      case 2:
        fresh = true;
        break;
      case 3:
        shot_path = value;
        break;
      case 4:
        run.progress.job_idx = clamp_int(whole_number(value), 0, 7);
        break;
      case 5:
        run.progress.tool_idx = clamp_int(whole_number(value), 0, 8);
        break;
      case 6:
        shot_kyles = whole_number(value);
        break;
      case 7:
        shot_event = _shot_event_named(value);
        break;
      case 8:
        run.career.globe = std::max(whole_number(value), 0);
        break;
      case 9:
        run.progress.kyle_rank = clamp_int(whole_number(value), 0, 4);
        break;
      case 10:
        world.touch = true;
        break;
      case 11:
        api_base = value;
        api_override = true;
        break;
      case 12:
        pending_daily_start = true;
        break;
      case 13:
        pending_daily_start = true;
        daily_force_date = value;
        break;
      case 14:
        dev_seed = whole_unsigned(value);
        break;
      case 15:
        patterns_switch = true;
        break;
      case 16:
        calm_switch = true;
        break;
      case 17:
        move_out_switch = true;
        break;
      case 18:
        move_in_switch = value;
        break;
      case 19:
        pending_watch = value;
        break;
      case 20:
        watch_speed = std::clamp(double(whole_number(value)), 1.0, 8.0);
        break;
      default:
        break;  // unknown arguments are ignored
    }
  }
}

void Game::startup(const std::vector<std::string>& args) {
  const uint64_t seed = seed_from(plat.device);
  run.rand.seed(seed);
  world.fx_rand.seed(seed ^ 0x9e3779b97f4a7c15ULL);
  _read_switches(args);
  world.selftest = selftest;
  // A developer's seed makes a screenshot or self-test run repeatable.
  if (dev_seed) {
    run.rand.seed(*dev_seed);
    world.fx_rand.seed(*dev_seed ^ 0x9e3779b97f4a7c15ULL);
  }
  if (!_claim_data_dir()) return;
  if (plat.device.is_mobile()) world.touch = true;
  font = platform::Font{SCENE_FONT, false};
  img = platform::PixelImage(GW, GH);
  tex = platform::PixelImage(GW, GH);
  _fit_background();
  _make_particles();
  _make_audio();
  _build_hud();
  clouds.clear();
  for (int k = 0; k < 3; ++k) {
    DriftingCloud c;
    c.x = run.rand.uniform(-100.0, 720.0);
    c.y = 300.0 + 70.0 * k;
    c.s = run.rand.uniform(50.0, 70.0);
    c.v = run.rand.uniform(8.0, 18.0);
    clouds.push_back(c);
  }
  _apply_layout();
  const bool shot_run = !shot_path.empty();
  bool loaded = false;
  if (!fresh && !selftest && !shot_run) loaded = _load_game();
  if (!loaded) {
    run.progress.job_seed = run.rand.next_u32();
    _start_job();
    _toast(std::string(content::TOOLS[0].flavor));
  }
  if (shot_kyles >= 0) run.progress.kyles = std::min(shot_kyles, MAX_KYLES);
  _apply_settings();
  _load_daily_info();
  if (shot_event == ShotEvent::Update) {
    _show_update("0.10.1", "Snow day", DOWNLOAD_PREFIX + "x.apk");
  } else if (!plat.device.has_play_tag() && ((!selftest && !shot_run) || api_override)) {
    _ask_version();
  }
  // Daily times kept from an earlier run go to the board now. A self-test
  // posts only its own run, and a screenshot none.
  if (!selftest && shot_path.empty()) _send_next_post();
  started = true;
  if (pending_daily_start) _start_daily();
  _start_move_switches();
  if (pending_watch.rfind("own:", 0) == 0) {
    _watch_own_run(pending_watch.substr(4));
  } else if (!pending_watch.empty()) {
    // "daily:DATE:RANK": the board is all but the last field.
    const size_t colon = pending_watch.rfind(':');
    const std::string board = colon == std::string::npos ? "" : pending_watch.substr(0, colon);
    const int rank = colon == std::string::npos ? 0 : whole_number(pending_watch.substr(colon + 1));
    _fetch_run(board, rank);
  }
}

void Game::set_viewport(Vec2 logical_size, double device_scale) {
  device_scale = device_scale > 0.0 ? device_scale : 1.0;
  if (logical_size == viewport && device_scale == pixel_scale) return;
  const bool rescaled = device_scale != pixel_scale;
  viewport = logical_size;
  pixel_scale = device_scale;
  if (rescaled && started) {
    _fit_dots();
    sprites.clear();
  }
  if (started || hud) _apply_layout();
}

void Game::_game_step(double delta) {
  const bool cleared = game::_step(run, world, delta);
  // What the step asked for comes first, then the job's end.
  _apply_effects();
  if (cleared) _finish_job();
}

void Game::_wobble_tick() {
  boil_timer = 0.0;
  wobble_ticks += 1;
  // A replay draws nothing, and may run beside the game on another thread. Calm motion keeps
  // every outline as it is; the clouds still drift.
  if (!replaying && !_calm()) crude::boil += 1;
  for (auto& c : clouds) {
    double x = c.x + c.v * 0.125 + 150.0;
    x = std::fmod(x, 1020.0);
    if (x < 0) x += 1020.0;
    c.x = x - 150.0;
  }
  bg_dirty = true;
  _hud_wobble();
}

void Game::_step_shake(double delta) {
  if (shake > 0.0) {
    shake -= delta;
    const double a = world.fx_rand.uniform(-7.0, 7.0);
    const double b = world.fx_rand.uniform(-7.0, 7.0);
    // Calm motion still draws the jolt, so whatever else draws from world.fx_rand comes out the
    // same.
    const double s = _calm() ? 0.0 : std::clamp(shake / 0.35, 0.0, 1.0);
    scene_pos = base_pos + Vec2{a, b} * s;
  } else {
    scene_pos = base_pos;
  }
}

void Game::process(double delta) {
  if (_shot_waits_for_replies()) return;
  // Nothing the frame does is an input of its own.
  std::optional<InputScope> frame;
  if (watching()) {
    // The watched run moves by its record alone, at the speed it is watched at.
    frame.emplace(*this);
    t_anim += delta;
    _watch_frame(delta);
  } else {
    if (recording) {
      _rec_flush_motion();
      delta = _rec_frame(delta);
    }
    run.carry.frame_delta = delta;
    world.selftest = selftest;
    t_anim += delta;
    if (game::_hand_bound(run)) game::_hand_refill(run, delta);
    // The bot's moves are the frame's only inputs.
    in_frame = true;
    if (selftest) _bot(delta);
    if (frame_inputs) frame_inputs();
    in_frame = false;
    frame.emplace(*this);
    if (!shot_path.empty()) _shot_step(delta);
    _apply_effects();
    if (run.progress.on_call > 0.0) {
      run.progress.on_call -= delta;
    } else if (!run.job.job_done) {
      if (game::_hand_bound(run) && game::_hand_catch_up(run, world))
        spray.position = run.carry.last_pos;
      _game_step(delta);
    }
  }
  _update_feedback(delta);
  _update_posts(delta);
  _update_float_texts(delta);
  _update_ending(delta);
  if (restart_armed > 0.0) {
    restart_armed -= delta;
    if (restart_armed <= 0.0) _restart_caption_reset();
  }
  boil_timer += delta;
  if (boil_timer >= 0.125) _wobble_tick();
  _apply_effects();
  if (dirty) _upload();
  _step_shake(delta);
  if (toast_time > 0.0) {
    toast_time -= delta;
    if (toast_time <= 0.0) _hide_toast();
  } else if (!toast_queue.empty()) {
    std::string msg = toast_queue.front();
    toast_queue.erase(toast_queue.begin());
    _show_toast(msg);
  }
  save_timer -= delta;
  if (save_timer <= 0.0) {
    save_timer = 10.0;
    _save_game();
  }
  _poll_saves();
  _update_hud();
  if (!capture_path.empty()) _capture_frame();
}

// The program may end right after any of these, so the save is on disk before
// the notification returns.
void Game::lifecycle(Lifecycle) {
  if (!started) return;
  _save_game();
  _finish_saves();
  _keep_unsent_posts();
}

void Game::render(platform::Canvas& frame) {
  const double px = pixel_scale;
  const bool new_tick = sprites.next_frame(wobble_ticks);
  frame.reset_transform();
  if (bg && bg_dirty) _redraw_background();
  // The tick's new figures and the HUD's new pictures are started too, so
  // that the drawing threads make them beside the background while this
  // thread waits for none of them.
  _draw_ahead(frame, px, new_tick);
  if (bg) {
    // Opaque and larger than the viewport: it replaces the last frame whole.
    // The snow goes over it in the same step, so the two can be kept composed.
    frame.copy_surface_under_image(*bg, (scene_pos - bg_origin) * px, tex, scene_pos * px,
                                   {CELL * px, CELL * px});
  } else {
    frame.clear(_sky_color());
    frame.set_transform({0, 0}, 0.0, {px, px});
    frame.draw_image(tex, scene_pos, {double(CELL), double(CELL)}, platform::Filter::Nearest, 1.0);
  }
  frame.set_transform({0, 0}, 0.0, {px, px});
  _draw_foreground(frame, px);
  _draw_particles(frame, px);
  frame.set_transform(scene_pos * px, 0.0, {px, px});
  _draw_float_texts(frame);
  frame.reset_transform();
  _draw_hud(frame);
}

void Game::_capture_frame() {
  const std::string path = capture_path;
  capture_path.clear();
  auto surface = plat.graphics.make_surface(int(std::lround(viewport.x * pixel_scale)),
                                            int(std::lround(viewport.y * pixel_scale)));
  if (!surface) {
    plat.console.print_error("screenshot failed: no drawing surface");
    plat.console.request_exit(1);
    return;
  }
  render(surface->canvas());
  if (!surface->write_png(path)) {
    plat.console.print_error("screenshot failed: could not write " + path);
    plat.console.request_exit(1);
    return;
  }
  plat.console.print_line("saved " + path);
  plat.console.request_exit(0);
}
