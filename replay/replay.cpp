// Replaying a recorded daily run by the rules alone: the record's bytes read and checked,
// the run started from its date, every frame and input fed to the rules as the game fed
// them, and the clear told with its time.
#include "replay/replay.h"

#include <algorithm>
#include <cmath>

#include "platform/core/strfmt.h"
#include "platform/record/record.h"
#include "replay/controls.h"
#include "replay/record.h"
#include "sim/daily.h"
#include "sim/events.h"
#include "sim/hand.h"
#include "sim/money.h"
#include "sim/scrub.h"

using platform::strfmt;
using platform::Vec2;

namespace game {

void record_put_varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += char(uint8_t(v) | 0x80);
    v >>= 7;
  }
  out += char(uint8_t(v));
}

int64_t rec_to_steps(double v) {
  if (!std::isfinite(v)) v = 0.0;
  return std::llround(std::clamp(v, -REC_POINT_LIMIT, REC_POINT_LIMIT) * REC_POINT_STEPS);
}

double rec_from_steps(int64_t q) {
  return double(q) / REC_POINT_STEPS;
}

}  // namespace game

using namespace game;

namespace {

constexpr int ZSTD_LEVEL = 19;     // records are small; the strongest level is quick
constexpr int CANCEL_EVERY = 256;  // inputs inside a frame between reads of the cancel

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
  if (r.byte() != REC_FORMAT_VERSION) return std::nullopt;
  const uint8_t flags = r.byte();
  if (flags & ~REC_FLAG_TOUCH) return std::nullopt;
  const uint8_t len = r.byte();
  Header h;
  h.touch = flags & REC_FLAG_TOUCH;
  for (int i = 0; i < len; ++i) h.date += char(r.byte());
  if (r.bad) return std::nullopt;
  return h;
}

// Where a replay stands in its record.
struct Feed {
  Reader r;
  int64_t x = 0, y = 0;  // the last point, in steps
  int64_t dt = REC_FIRST_FRAME_US;

  Vec2 point() {
    x = std::clamp(x + r.diff(2 * REC_STEP_LIMIT), -REC_STEP_LIMIT, REC_STEP_LIMIT);
    y = std::clamp(y + r.diff(2 * REC_STEP_LIMIT), -REC_STEP_LIMIT, REC_STEP_LIMIT);
    return Vec2{rec_from_steps(x), rec_from_steps(y)};
  }
};

// Whether a control of this kind could be pressed: the call's buttons show only while the
// phone rings. Every other control a record names was in sight when the game recorded it.
bool in_sight(const Run& run, Command c) {
  return (c != Command::Answer && c != Command::Decline) || run.progress.ringing > 0.0;
}

// Where a replay stands besides its record.
struct Play {
  Run& run;
  World& w;
  uint64_t frames = 0;  // frames played, which the digs of a frame share
  std::string date;
  bool left = false;          // the record left the daily run
  bool keep_effects = false;  // someone watches: the effects stay for them
};

void press_control(Play& p, Command c) {
  Run& run = p.run;
  if (!in_sight(run, c)) return;
  if (_hand_bound(run) && !_hand_take_control(run)) return;
  switch (c) {
    case Command::None:
      break;
    case Command::BuyTool:
      _buy_tool(run, p.w, false);
      break;
    case Command::BuyKyle:
      _buy_kyle(run, p.w);
      break;
    case Command::BuyRank:
      _buy_rank(run, p.w);
      break;
    case Command::BuyBribe:
      _buy_bribe(run, p.w);
      break;
    case Command::Answer:
      _answer_call(run, p.w, false);
      break;
    case Command::Decline:
      _decline_call(run, p.w, false);
      break;
    case Command::Restart:
      p.left = true;
      break;
    case Command::PlayDaily:
      _start_daily_run(run, p.date);
      break;
  }
}

// Acts on one input as the recorded game did. The checks the game made before it recorded
// an input that only the interface knows of (which overlay is up) are not made again; those
// the run itself decides (a frozen job, a ringing phone) are, so a made-up record gets no
// further than a played one could.
void apply(Play& p, Feed& f, uint8_t tag) {
  Run& run = p.run;
  World& w = p.w;
  switch (tag & 0x0f) {
    case REC_PRESS: {
      const Vec2 at = f.point();
      if (_frozen(run)) break;
      if (_hand_bound(run) && !_hand_take_press(run)) break;
      _scrub_press(run, w, at);
      break;
    }
    case REC_MOTION: {
      const Vec2 at = f.point();
      if (run.carry.digging) _scrub_motion(run, w, at);
      break;
    }
    case REC_RELEASE:
      run.carry.digging = false;
      break;
    case REC_STROKE: {
      const Vec2 a = f.point();
      const Vec2 b = f.point();
      if (!run.job.job_done && run.progress.on_call <= 0.0) _stroke(run, w, a, b);
      break;
    }
    case REC_CONTROL: {
      const uint64_t id = f.r.varint();
      if (f.r.bad || id >= CONTROL_COMMANDS.size()) {
        f.r.bad = true;
        return;
      }
      press_control(p, CONTROL_COMMANDS[size_t(id)]);
      break;
    }
    case REC_ANSWER:
      _answer_call(run, w, true);
      break;
    case REC_DECLINE:
      if (run.progress.ringing > 0.0) _decline_call(run, w, true);
      break;
    case REC_BUY_TOOL:
      _buy_tool(run, w, true);
      break;
    default:
      f.r.bad = true;
  }
  // Unless someone watches, what the rules ask of the world goes nowhere.
  if (!p.keep_effects) w.fx = Effects{};
}

DailyReplay fail(DailyReplay r, std::string reason) {
  r.cleared = false;
  r.reason = std::move(reason);
  return r;
}

}  // namespace

void record_put_signed(std::string& out, int64_t v) {
  record_put_varint(out, (uint64_t(v) << 1) ^ uint64_t(v >> 63));
}

std::optional<int64_t> record_read_signed(std::string_view raw, size_t& pos) {
  Reader r{raw, pos};
  const uint64_t u = r.varint();
  if (r.bad) return std::nullopt;
  pos = r.pos;
  return int64_t(u >> 1) ^ -int64_t(u & 1);
}

std::optional<std::string> unpack_record(std::string_view record) {
  if (record.size() > MAX_RECORD_BYTES) return std::nullopt;
  return platform::zstd_decompress(record, MAX_RECORD_RAW);
}

std::string pack_record(std::string_view raw) {
  return platform::zstd_compress(raw, ZSTD_LEVEL).value_or(std::string());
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
  int64_t dt = REC_FIRST_FRAME_US;
  while (!r.at_end() && !r.bad) {
    const uint8_t tag = r.byte();
    events += 1.0;
    switch (tag & 0x0f) {
      case REC_FRAME:
        dt += r.diff(REC_MAX_FRAME_US);
        seconds += double(std::clamp(dt, REC_MIN_FRAME_US, REC_MAX_FRAME_US)) / 1e6;
        frame_events = 0;
        break;
      case REC_PRESS:
      case REC_MOTION:
        r.diff(2 * REC_STEP_LIMIT);
        r.diff(2 * REC_STEP_LIMIT);
        break;
      case REC_STROKE:
        for (int i = 0; i < 4; ++i) r.diff(2 * REC_STEP_LIMIT);
        break;
      case REC_CONTROL:
        r.varint();
        break;
      default:
        break;  // no numbers, or not an event: the replay tells
    }
    if ((tag & 0x0f) != REC_FRAME && ++frame_events > REC_MAX_EVENTS_PER_FRAME)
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

struct ReplayPlayer::State {
  Feed f;
  Play p;
  ReplayOptions options;
  uint64_t fed = 0;
  double clear_time = -1.0;
  bool stop_asked = false;

  bool cancelled() const {
    return options.cancel && options.cancel->load(std::memory_order_relaxed);
  }
  // Inputs made inside a frame are fed where the bot would act; the cancel is read every few
  // hundred of them, as a record may pack many into one frame.
  void frame_inputs() {
    int n = 0;
    for (int t = f.r.peek(); !f.r.bad && t >= 0 && (t & REC_IN_FRAME); t = f.r.peek()) {
      if (++n % CANCEL_EVERY == 0 && cancelled()) {
        stop_asked = true;
        return;
      }
      apply(p, f, f.r.byte());
      ++fed;
    }
  }
};

ReplayPlayer::ReplayPlayer(Run& run, World& world) : run_(run), w_(world) {}
ReplayPlayer::~ReplayPlayer() = default;

bool ReplayPlayer::end(DailyReplay r) {
  out_ = std::move(r);
  over_ = true;
  return false;
}

platform::Vec2 ReplayPlayer::pointer() const {
  if (!s_) return {};
  return Vec2{rec_from_steps(s_->f.x), rec_from_steps(s_->f.y)};
}

bool ReplayPlayer::start(const std::string& date, std::string_view raw,
                         const ReplayOptions& options) {
  out_ = DailyReplay{};
  played_ = 0.0;
  s_.reset();
  if (!is_date_text(date)) return end(fail(out_, "not a date: " + date));
  Feed f{Reader{raw}};
  const auto head = read_header(f.r);
  if (!head) return end(fail(out_, "the record has no valid header"));
  if (head->date != date)
    return end(fail(out_, "the record is of another date (" + head->date + ")"));
  s_ = std::make_unique<State>(State{f, Play{run_, w_, 0, date, false, false}, options});
  Play& p = s_->p;
  p.keep_effects = keep_effects;
  w_.frames = &p.frames;
  w_.touch = head->touch;
  _start_daily_run(run_, date);
  over_ = false;
  return true;
}

bool ReplayPlayer::step() {
  if (over_ || !s_) return false;
  State& st = *s_;
  Feed& f = st.f;
  Play& p = st.p;
  Run& run = run_;
  const auto stopped = [this, &st, &run] {
    DailyReplay r = out_;
    r.cancelled = true;
    r.inputs = st.fed;
    r.hand_inputs = run.day.hand.hand_inputs;
    r.hand_limited = run.day.hand.hand_limited;
    return end(fail(r, "the replay ran out of time"));
  };
  const auto failed = [this](std::string why) { return end(fail(out_, std::move(why))); };
  while (true) {
    if (st.stop_asked || st.cancelled()) return stopped();
    const uint8_t tag = f.r.byte();
    if (f.r.bad) return failed("the record is cut short");
    if ((tag & 0x70) || (tag & REC_IN_FRAME))
      return failed(strfmt("the record is damaged at byte %zu", f.r.pos - 1));
    if (tag == REC_END) break;
    const bool frame = tag == REC_FRAME;
    if (frame) {
      f.dt += f.r.diff(REC_MAX_FRAME_US);
      if (f.r.bad || f.dt < REC_MIN_FRAME_US || f.dt > REC_MAX_FRAME_US)
        return failed(strfmt("the record is damaged at byte %zu", f.r.pos));
      const double delta = double(f.dt) / 1e6;
      _frame_begins(run, delta);
      st.frame_inputs();
      if (!st.stop_asked && _frame_rules(run, p.w, delta)) {
        _finish_daily(run);
        st.clear_time = run.job.job_time;
      }
      if (!p.keep_effects) p.w.fx = Effects{};
      ++p.frames;
      ++out_.frames;
      played_ += delta;
      if (st.stop_asked) return stopped();
      if (played_ > MAX_REPLAY_SECONDS) return failed("the run is too long to check");
      if (run.job.job_time > st.options.max_job_seconds)
        return failed("the run does not clear in time");
    } else {
      apply(p, f, tag);
      ++st.fed;
    }
    if (f.r.bad) return failed(strfmt("the record is damaged at byte %zu", f.r.pos));
    if (p.left) return failed("the run was left before it cleared");
    if (st.clear_time >= 0.0) {
      // The record ends where the run cleared.
      if (f.r.byte() != REC_END || !f.r.at_end())
        return failed("the record goes on after the run cleared");
      out_.cleared = true;
      out_.time = st.clear_time;
      out_.hand_inputs = run.day.hand.hand_inputs;
      out_.hand_limited = run.day.hand.hand_limited;
      out_.inputs = st.fed;
      over_ = true;
      return false;
    }
    if (frame) return true;
  }
  if (!f.r.at_end()) return failed("the record goes on after its end");
  return failed("the run does not clear");
}

DailyReplay replay_unpacked(const std::string& date, std::string_view raw,
                            const ReplayOptions& options) {
  Run run;
  World w;
  ReplayPlayer player(run, w);
  if (player.start(date, raw, options))
    while (player.step()) {
    }
  return player.outcome();
}
