// The record of a daily run and its replay. From the start of a daily run to
// its clear the game writes down every frame's duration and every input it
// acts on (scrub presses, motions and releases in scene coordinates, the bot's
// strokes, presses of controls by the order the controls were made in, call
// answers and repairs), each number as the difference from the one before,
// and compresses the whole with zstd. The replay builds a game on a platform
// with nothing behind it, starts the same date's run and feeds it the record.
//
// Record, uncompressed: "QMR", format version, flags (1: touch mode), the
// date's length and text, then one tag byte per event (the event's kind in
// the low four bits; bit 7 set for inputs made inside a frame, which a replay
// feeds where the bot acts) followed by its numbers as LEB128 varints,
// signed ones zigzagged:
//   frame    the duration in microseconds, less the previous duration
//   press, motion     the point in quarter pixels, less the previous point
//   release, answer, decline, repair-or-buy-tool    nothing
//   stroke   its start less the previous point, its end less its start
//   control  the control's number
//   end      closes the record
#include "game/replay.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "game/game.h"
#include "platform/core/null_services.h"
#include "platform/core/strfmt.h"
#include "platform/record/record.h"

using platform::strfmt;

namespace {

constexpr uint8_t FORMAT_VERSION = 1;
constexpr uint8_t FLAG_TOUCH = 1;
constexpr double POINT_LIMIT = 65536.0;  // px either way; a pointer is never further out
constexpr int64_t STEP_LIMIT = int64_t(POINT_LIMIT) * Game::REC_POINT_STEPS;
constexpr int64_t FIRST_FRAME_US = 16667;  // what the first frame's duration is told against
constexpr int ZSTD_LEVEL = 19;             // records are small; the strongest level is quick
constexpr int CANCEL_EVERY = 256;          // inputs inside a frame between reads of the cancel

void put_varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += char(uint8_t(v) | 0x80);
    v >>= 7;
  }
  out += char(uint8_t(v));
}

int64_t to_steps(double v) {
  if (!std::isfinite(v)) v = 0.0;
  return std::llround(std::clamp(v, -POINT_LIMIT, POINT_LIMIT) * Game::REC_POINT_STEPS);
}

double from_steps(int64_t q) {
  return double(q) / Game::REC_POINT_STEPS;
}

bool is_date_text(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i = 0; i < d.size(); ++i)
    if (i != 4 && i != 7 && (d[i] < '0' || d[i] > '9')) return false;
  return true;
}

// Reads a record's bytes; any read past the end or out of range marks it bad.
struct Reader {
  std::string_view data;
  size_t pos = 0;
  bool bad = false;

  bool at_end() const { return pos >= data.size(); }
  int peek() const { return pos < data.size() ? int(uint8_t(data[pos])) : -1; }
  uint8_t byte() {
    if (pos >= data.size()) {
      bad = true;
      return 0;
    }
    return uint8_t(data[pos++]);
  }
  uint64_t varint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t b = byte();
      if (bad) return 0;
      v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    bad = true;
    return 0;
  }
  // A signed difference no larger than `limit` either way.
  int64_t diff(int64_t limit) {
    const uint64_t u = varint();
    if (u > uint64_t(limit) * 2 + 1) {
      bad = true;
      return 0;
    }
    return int64_t(u >> 1) ^ -int64_t(u & 1);
  }
};

struct Header {
  bool touch = false;
  std::string date;
};

std::optional<Header> read_header(Reader& r) {
  if (r.byte() != 'Q' || r.byte() != 'M' || r.byte() != 'R') return std::nullopt;
  if (r.byte() != FORMAT_VERSION) return std::nullopt;
  const uint8_t flags = r.byte();
  if (flags & ~FLAG_TOUCH) return std::nullopt;
  const uint8_t len = r.byte();
  Header h;
  h.touch = flags & FLAG_TOUCH;
  for (int i = 0; i < len; ++i) h.date += char(r.byte());
  if (r.bad) return std::nullopt;
  return h;
}

// Where a replay stands in its record.
struct Feed {
  Reader r;
  int64_t x = 0, y = 0;  // the last point, in steps
  int64_t dt = FIRST_FRAME_US;

  Vec2 point() {
    x = std::clamp(x + r.diff(2 * STEP_LIMIT), -STEP_LIMIT, STEP_LIMIT);
    y = std::clamp(y + r.diff(2 * STEP_LIMIT), -STEP_LIMIT, STEP_LIMIT);
    return Vec2{from_steps(x), from_steps(y)};
  }
};

// Acts on one input as the recorded game did. The checks the game made before it recorded
// an input that only the interface knows of (which overlay is up) are not made again; those
// the run itself decides (a frozen job, a ringing phone) are, so a made-up record gets no
// further than a played one could.
void apply(Game& g, Feed& f, uint8_t tag) {
  switch (tag & 0x0f) {
    case Game::REC_PRESS:
      g._scrub_press(f.point());
      break;
    case Game::REC_MOTION:
      g._scrub_motion(f.point());
      break;
    case Game::REC_RELEASE:
      g._on_release(Vec2{from_steps(f.x), from_steps(f.y)});
      break;
    case Game::REC_STROKE: {
      const Vec2 a = f.point();
      const Vec2 b = f.point();
      if (!g.run.job.job_done && g.run.progress.on_call <= 0.0) g._stroke(a, b);
      break;
    }
    case Game::REC_CONTROL: {
      const uint64_t id = f.r.varint();
      if (f.r.bad || id >= g.controls.size()) {
        f.r.bad = true;
        return;
      }
      g.controls[size_t(id)]->activate();
      break;
    }
    case Game::REC_ANSWER:
      g._answer_call();
      break;
    case Game::REC_DECLINE:
      if (g.run.progress.ringing > 0.0) g._decline_call();
      break;
    case Game::REC_BUY_TOOL:
      g._buy_tool();
      break;
    default:
      f.r.bad = true;
  }
}

DailyReplay fail(DailyReplay r, std::string reason) {
  r.cleared = false;
  r.reason = std::move(reason);
  return r;
}

}  // namespace

void record_put_signed(std::string& out, int64_t v) {
  put_varint(out, (uint64_t(v) << 1) ^ uint64_t(v >> 63));
}

std::optional<int64_t> record_read_signed(std::string_view raw, size_t& pos) {
  Reader r{raw, pos};
  const uint64_t u = r.varint();
  if (r.bad) return std::nullopt;
  pos = r.pos;
  return int64_t(u >> 1) ^ -int64_t(u & 1);
}

// ---- recording ----

void Game::_rec_start() {
  recording = false;
  rec_raw.clear();
  rec_held.reset();
  daily_record.clear();
  daily_clear_time = -1.0;
  if (replaying || !shot_path.empty() || run.day.daily.size() > 255) return;
  recording = true;
  rec_raw = "QMR";
  rec_raw += char(FORMAT_VERSION);
  rec_raw += char(world.touch ? FLAG_TOUCH : 0);
  rec_raw += char(run.day.daily.size());
  rec_raw += run.day.daily;
  rec_x = rec_y = 0;
  rec_dt = FIRST_FRAME_US;
  rec_moves = 0;
}

void Game::_rec_stop(bool keep) {
  if (!recording) return;
  recording = false;
  rec_held.reset();
  if (keep) {
    rec_raw += char(REC_END);
    // A run too long to be checked is posted without its record.
    if (std::string packed = pack_record(rec_raw); packed.size() <= MAX_RECORD_BYTES)
      daily_record = std::move(packed);
  }
  rec_raw.clear();
  rec_raw.shrink_to_fit();
}

double Game::_rec_frame(double delta) {
  const double d = std::isfinite(delta) ? std::clamp(delta, 0.0, 1.0) : 0.0;
  const int64_t us = std::clamp<int64_t>(std::llround(d * 1e6), REC_MIN_FRAME_US, REC_MAX_FRAME_US);
  _rec_event(REC_FRAME);
  record_put_signed(rec_raw, us - rec_dt);
  rec_dt = us;
  rec_moves = 0;
  if (rec_raw.size() > MAX_RECORD_RAW) _rec_stop(false);
  return double(us) / 1e6;
}

void Game::_rec_event(RecEvent ev) {
  rec_raw += char(uint8_t(ev) | (in_frame ? REC_IN_FRAME : 0));
}

Vec2 Game::_rec_point(RecEvent ev, Vec2 p) {
  const int64_t qx = to_steps(p.x), qy = to_steps(p.y);
  _rec_event(ev);
  record_put_signed(rec_raw, qx - rec_x);
  record_put_signed(rec_raw, qy - rec_y);
  rec_x = qx;
  rec_y = qy;
  return Vec2{from_steps(qx), from_steps(qy)};
}

void Game::_rec_stroke(Vec2& a, Vec2& b) {
  const int64_t ax = to_steps(a.x), ay = to_steps(a.y);
  const int64_t bx = to_steps(b.x), by = to_steps(b.y);
  _rec_event(REC_STROKE);
  record_put_signed(rec_raw, ax - rec_x);
  record_put_signed(rec_raw, ay - rec_y);
  record_put_signed(rec_raw, bx - ax);
  record_put_signed(rec_raw, by - ay);
  rec_x = bx;
  rec_y = by;
  a = Vec2{from_steps(ax), from_steps(ay)};
  b = Vec2{from_steps(bx), from_steps(by)};
}

void Game::_rec_control(int id) {
  _rec_event(REC_CONTROL);
  put_varint(rec_raw, uint64_t(id));
}

// A fast pointer reports many motions per frame; beyond a few, the motions of
// one frame are merged into one stroke, which keeps a record small whatever
// the pointer's rate.
bool Game::_rec_hold_motion(Vec2 p) {
  if (!recording || in_frame || rec_depth > 0) return false;
  if (rec_moves < REC_MOVES_PER_FRAME) {
    ++rec_moves;
    return false;
  }
  rec_held = p;
  return true;
}

void Game::_rec_flush_motion() {
  if (!rec_held) return;
  const Vec2 p = *rec_held;
  rec_held.reset();
  _scrub_motion(p);
}

bool Game::_replay_check(double t) {
  if (daily_record.empty()) {
    plat.console.print_line("REPLAY FAIL no record was made");
    plat.console.request_exit(1);
    return false;
  }
  const DailyReplay r = replay_daily(run.day.daily, daily_record);
  if (r.cleared && r.time == t) {
    plat.console.print_line(strfmt("REPLAY OK %.1f", t));
    return true;
  }
  if (r.cleared) {
    plat.console.print_line(
        strfmt("REPLAY FAIL cleared in %.17g s, the run took %.17g s", r.time, t));
  } else {
    plat.console.print_line(strfmt("REPLAY FAIL %s", r.reason.c_str()));
  }
  plat.console.request_exit(1);
  return false;
}

// ---- replaying ----

std::optional<std::string> unpack_record(std::string_view record) {
  if (record.size() > MAX_RECORD_BYTES) return std::nullopt;
  return platform::zstd_decompress(record, MAX_RECORD_RAW);
}

std::string pack_record(std::string_view raw) {
  return platform::zstd_compress(raw, ZSTD_LEVEL).value_or(std::string());
}

BotDaily play_bot_daily(const std::string& date, double frame_s) {
  platform::NullPlatform np(date);
  platform::Platform plat = np.platform();
  auto game = std::make_unique<Game>(plat);
  game->startup({"--selftest", "--daily-date=" + date});
  // The bot gives up on a job after 1800 s; so does this.
  const uint64_t most = uint64_t(std::llround(1800.0 / frame_s));
  while (game->daily_clear_time < 0.0 && !np.console.exit_requested && np.frames < most) {
    game->process(frame_s);
    ++np.frames;
  }
  BotDaily out;
  out.record = game->daily_record;
  out.time = game->daily_clear_time;
  out.hand_inputs = game->run.day.hand.hand_inputs;
  out.hand_limited = game->run.day.hand.hand_limited;
  return out;
}

std::optional<std::string> record_date(std::string_view record) {
  const auto raw = unpack_record(record);
  if (!raw) return std::nullopt;
  Reader r{*raw};
  const auto h = read_header(r);
  if (!h) return std::nullopt;
  return h->date;
}

std::string record_over_limits(std::string_view raw) {
  Reader r{raw};
  if (!read_header(r)) return "";  // the replay says what is wrong with it
  int64_t frame_events = 0;
  double events = 0.0, seconds = 0.0;
  int64_t dt = FIRST_FRAME_US;
  while (!r.at_end() && !r.bad) {
    const uint8_t tag = r.byte();
    events += 1.0;
    switch (tag & 0x0f) {
      case Game::REC_FRAME:
        dt += r.diff(Game::REC_MAX_FRAME_US);
        seconds += double(std::clamp(dt, Game::REC_MIN_FRAME_US, Game::REC_MAX_FRAME_US)) / 1e6;
        frame_events = 0;
        break;
      case Game::REC_PRESS:
      case Game::REC_MOTION:
        r.diff(2 * STEP_LIMIT);
        r.diff(2 * STEP_LIMIT);
        break;
      case Game::REC_STROKE:
        for (int i = 0; i < 4; ++i) r.diff(2 * STEP_LIMIT);
        break;
      case Game::REC_CONTROL:
        r.varint();
        break;
      default:
        break;  // no numbers, or not an event: the replay tells
    }
    if ((tag & 0x0f) != Game::REC_FRAME && ++frame_events > REC_MAX_EVENTS_PER_FRAME)
      return strfmt("more than %d inputs in one frame", REC_MAX_EVENTS_PER_FRAME);
    if (events > REC_EVENTS_SPARE + REC_MAX_EVENTS_PER_SECOND * seconds)
      return strfmt("more than %.0f inputs a second", REC_MAX_EVENTS_PER_SECOND);
  }
  return "";
}

DailyReplay replay_daily(const std::string& date, std::string_view record,
                         const std::atomic<bool>* cancel) {
  ReplayOptions o;
  o.cancel = cancel;
  return replay_daily(date, record, o);
}

DailyReplay replay_daily(const std::string& date, std::string_view record,
                         const ReplayOptions& options) {
  DailyReplay out;
  if (record.size() > MAX_RECORD_BYTES) return fail(out, "the record is too large");
  const auto raw = unpack_record(record);
  if (!raw) return fail(out, "the record cannot be unpacked");
  return replay_unpacked(date, *raw, options);
}

DailyReplay replay_unpacked(const std::string& date, std::string_view raw,
                            const ReplayOptions& options) {
  const std::atomic<bool>* cancel = options.cancel;
  DailyReplay out;
  if (!is_date_text(date)) return fail(out, "not a date: " + date);
  Feed f{Reader{raw}};
  const auto head = read_header(f.r);
  if (!head) return fail(out, "the record has no valid header");
  if (head->date != date) return fail(out, "the record is of another date (" + head->date + ")");

  platform::NullPlatform np(date);
  platform::Platform plat = np.platform();
  auto game = std::make_unique<Game>(plat);
  Game& g = *game;
  g.replaying = true;
  std::vector<std::string> args = {"--fresh", "--daily-date=" + date};
  if (head->touch) args.push_back("--touch");
  g.startup(args);
  if (g.run.day.daily != date) return fail(out, "the daily run did not start");

  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  uint64_t fed = 0;
  const auto stopped = [&out, &g, &fed] {
    out.cancelled = true;
    out.inputs = fed;
    out.hand_inputs = g.run.day.hand.hand_inputs;
    out.hand_limited = g.run.day.hand.hand_limited;
    return fail(out, "the replay ran out of time");
  };
  // Inputs made inside a frame are fed where the bot would act; the cancel is read every few
  // hundred of them, as a record may pack many into one frame.
  bool stop_asked = false;
  g.frame_inputs = [&f, &g, &cancelled, &stop_asked, &fed] {
    int n = 0;
    for (int t = f.r.peek(); !f.r.bad && t >= 0 && (t & Game::REC_IN_FRAME); t = f.r.peek()) {
      if (++n % CANCEL_EVERY == 0 && cancelled()) {
        stop_asked = true;
        return;
      }
      apply(g, f, f.r.byte());
      ++fed;
    }
  };
  double played = 0.0;
  while (true) {
    if (stop_asked || cancelled()) return stopped();
    const uint8_t tag = f.r.byte();
    if (f.r.bad) return fail(out, "the record is cut short");
    if ((tag & 0x70) || (tag & Game::REC_IN_FRAME))
      return fail(out, strfmt("the record is damaged at byte %zu", f.r.pos - 1));
    if (tag == Game::REC_END) break;
    if (tag == Game::REC_FRAME) {
      f.dt += f.r.diff(Game::REC_MAX_FRAME_US);
      if (f.r.bad || f.dt < Game::REC_MIN_FRAME_US || f.dt > Game::REC_MAX_FRAME_US)
        return fail(out, strfmt("the record is damaged at byte %zu", f.r.pos));
      g.process(double(f.dt) / 1e6);
      ++np.frames;
      ++out.frames;
      played += double(f.dt) / 1e6;
      if (stop_asked) return stopped();
      if (played > MAX_REPLAY_SECONDS) return fail(out, "the run is too long to check");
      if (g.run.job.job_time > options.max_job_seconds)
        return fail(out, "the run does not clear in time");
    } else {
      apply(g, f, tag);
      ++fed;
    }
    if (f.r.bad) return fail(out, strfmt("the record is damaged at byte %zu", f.r.pos));
    if (g.run.day.daily.empty()) return fail(out, "the run was left before it cleared");
    if (g.daily_clear_time >= 0.0) {
      // The record ends where the run cleared.
      if (f.r.byte() != Game::REC_END || !f.r.at_end())
        return fail(out, "the record goes on after the run cleared");
      out.cleared = true;
      out.time = g.daily_clear_time;
      out.hand_inputs = g.run.day.hand.hand_inputs;
      out.hand_limited = g.run.day.hand.hand_limited;
      out.inputs = fed;
      return out;
    }
  }
  if (!f.r.at_end()) return fail(out, "the record goes on after its end");
  return fail(out, "the run does not clear");
}
