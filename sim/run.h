// The run: everything the simulation holds, as plain data, grouped by how long it lives.
// The save keeps the career and the run's progress; a restart renews the progress; a job
// start renews the job; what carries over from job to job is renewed only when a daily run
// starts, which begins from its date's state whatever came before. Every field's start
// value is its default member initialiser, written here once, so a reset is an assignment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "content/content.h"
#include "platform/core/geom.h"
#include "platform/core/random.h"

namespace game {

using platform::Color;
using platform::Rect;
using platform::Vec2;

// The scene's size in scene pixels, and the snow grid laid over it.
inline constexpr int VW = 720;
inline constexpr int VH = 1280;
inline constexpr int CELL = 4;
inline constexpr int GW = 180;
inline constexpr int GH = 320;

struct Rock {
  Vec2 pos;
  double r = 0.0;
  double shade = 0.0;  // how much darker than the job's rock colour
};

struct BuriedItem {
  std::string name;
  content::ItemKind kind = content::ItemKind::Person;
  int w = 0;
  int h = 0;
  std::string color;
  int bonus = 0;
  std::string msg;
  Rect rect;
  bool found = false;
};

struct PlacedHazard {
  content::HazardKind kind = content::HazardKind::Hydrant;
  std::string name;
  int w = 0;
  int h = 0;
  std::string msg;
  Rect rect;
  bool hit = false;
};

struct AvalancheBall {
  Vec2 pos;
  double dir = 0.0;
  double r = 0.0;
};

// What a visible Kyle is doing: picking a snowy spot, walking to it, digging
// there, or running about on fire.
enum class KyleState { Pick, Walk, Dig, Fire };

struct CrewMember {
  Vec2 pos;
  Vec2 target;
  KyleState state = KyleState::Pick;
  double t = 0.0;
  int digs = 0;
  double phase = 0.0;
  Color cap;
  std::string bubble;
  double bubble_t = 0.0;
  std::optional<double> fire;
};

struct GoldDrop {
  Vec2 pos;
  double land = 0.0;
  double t = 0.0;
};

// Where Dave's visit stands: walking in, building his snowman, walking out.
enum class DaveState { In, Build, Out };

struct DaveVisit {
  Vec2 pos;
  Vec2 target;
  DaveState state = DaveState::In;
  double t = 0.0;
  double exit = 0.0;
};

// The weather over the job: calm, a sunny break or a blizzard.
enum class Weather { Calm, Sunny, Blizzard };

// The snow a cell holds: plain, or one of the special kinds.
enum class SnowKind : uint8_t { PLAIN = 0, YELLOW = 1, GOLD = 2, ICE = 3 };

// The rules' fixed figures.
inline constexpr double PLAY_TOP = 300.0;
inline constexpr double PLAY_BOTTOM = 1070.0;
inline constexpr double DONE_AT = 0.93;
inline constexpr double ITEM_SCALE = 1.5;
inline constexpr int MAX_KYLES = 40;
inline constexpr int MAX_CREW = 12;
inline constexpr int LEAF = 3, DRYER = 4, FLAMER = 6, DRAGON = 7, SUN = 8;
inline constexpr SnowKind YELLOW = SnowKind::YELLOW, GOLD = SnowKind::GOLD, ICE = SnowKind::ICE;
inline constexpr double AVAL_STRESS = 220.0;
inline constexpr double THUMB_OFFSET = 110.0;
inline constexpr double TOOL_LIFE = 45.0, REPAIR_WAIT = 20.0;
inline constexpr double SUN_HEAT_TIME = 14.0, SUN_COOL = 12.0;
inline constexpr double DRAGON_SHIFT = 30.0, DRAGON_BREAK = 10.0;
inline constexpr double FRENZY_TIME = 8.0;
inline constexpr double OFFLINE_CAP = 7200.0;
// From this globe on the snow gets no deeper, falls no faster and has no more
// patches, while the pay keeps growing: deeper globes stay winnable.
inline constexpr int HARDEST_GLOBE = 5;
inline constexpr Color CAPS[6] = {
    {0xe8 / 255.0, 0x32 / 255.0, 0x2e / 255.0, 1}, {0x2e / 255.0, 0x6b / 255.0, 0xe6 / 255.0, 1},
    {0x3c / 255.0, 0xb0 / 255.0, 0x43 / 255.0, 1}, {1.0, 0x8c / 255.0, 0x1a / 255.0, 1},
    {0x9b / 255.0, 0x5d / 255.0, 0xe5 / 255.0, 1}, {1.0, 0xe1 / 255.0, 0x4d / 255.0, 1}};

// Kept by the save, and over a restart: how deep the globes go, and what was found.
struct Career {
  int globe = 0;
  std::map<std::string, bool> collection;
};

// One run of eight jobs: renewed by a restart and by a globe shake.
struct Progress {
  // ---- jobs and money (the save keeps these) ----
  int job_idx = 0;
  uint32_t job_seed = 0;
  double cash = 0.0;
  int tool_idx = 0;
  int kyles = 0;
  int bribes = 0;
  int kyle_rank = 0;
  double total_time = 0.0;
  // ---- the crew ----
  double kyle_rate = 0.0;
  double kyle_earned = 0.0;
  double kyle_time = 0.0;
  // ---- tool wear and quirks ----
  double tool_hp = 1.0;
  double broken_t = 0.0;
  double heat = 0.0;
  double sun_cool = 0.0;
  double dragon_work = 0.0;
  double dragon_break = 0.0;
  // ---- weather and calls ----
  Weather weather = Weather::Calm;
  double weather_cd = 70.0;
  double ringing = 0.0;
  double on_call = 0.0;
  int declines = 0;
  // ---- scrubbing ----
  bool ever_scrubbed = false;
};

// The snow of one job: the mountain, its grid and what lies in it, made by the job's
// generation from its seed.
struct Grid {
  std::vector<float> surface = std::vector<float>(GW, 0.0f);
  std::vector<int32_t> snow = std::vector<int32_t>(GW * GH, 0);
  std::vector<SnowKind> kind = std::vector<SnowKind>(GW * GH, SnowKind::PLAIN);
  std::vector<int> mountain;
  int depth = 1;
  int64_t snow_total = 1;
  int64_t snow_left = 0;
  double top_y = 300.0;
  double peak_x = 360.0;
  platform::Rng rng;
  platform::Noise1D noise;
  std::vector<Rock> rocks;
  std::vector<std::vector<Vec2>> hatches;
  std::vector<BuriedItem> items;
  std::vector<PlacedHazard> hazards;
  std::vector<SnowKind> patch_log;  // the kind of every patch laid at this job start
};

// One job: renewed by every job start.
struct Job {
  Grid grid;
  bool job_done = false;
  double job_time = 0.0;
  // ---- avalanches ----
  std::optional<AvalancheBall> ball;
  double stress = 0.0;
  double aval_cd = 25.0;
  double aval_warn = 0.0;
  // ---- special snow, combo and frenzy ----
  double combo = 0.0;
  double frenzy = 0.0;
  std::optional<GoldDrop> gold_drop;
  double drop_timer = 45.0;
  int yellow_count = 0;
  // ---- the crew on the slope ----
  std::vector<CrewMember> crew;
  // ---- Dave's visits and calls ----
  std::optional<DaveVisit> dave;
  double dave_timer = 70.0;
  double call_timer = 5.0;
  int call_idx = 0;
};

// What carries over from one job to the next (timers, accumulators, the pointer's last
// places): renewed only when a daily run starts.
struct Carry {
  double globe_shake_delay = -1.0;  // the globe shake's one-shot delay
  double item_timer = 0.0;
  double frame_delta = 1.0 / 60.0;  // the latest frame's duration, which sizes a dig
  // ---- scrubbing ----
  bool digging = false;
  bool player_dig = false;
  Vec2 finger{360, 900};
  Vec2 last_pos{360, 800};
  Vec2 prev_pos{360, 800};
  int64_t player_dug = 0;
  int64_t dug_this_frame = 0;
  int64_t yellow_units = 0;
  int64_t gold_units = 0;
  int64_t ice_units = 0;
  std::vector<int32_t> hit_stamp = std::vector<int32_t>(GW * GH, -1);
  // ---- snowfall and the crew's digging ----
  double fall_accum = 0.0;
  double kyle_accum = 0.0;
  // ---- the rates line ----
  int64_t u_you = 0;
  int64_t u_kyle = 0;
  int64_t u_add = 0;
  double r_you = 0.0;
  double r_kyle = 0.0;
  double r_add = 0.0;
  double rate_t = 0.0;
  // ---- tool quirks ----
  int fire_count = 0;
  Vec2 blow_dir{1, 0};
  double blow_t = 0.0;
  int64_t blow_acc = 0;
  double dryer_t = 0.0;
  // ---- special snow ----
  double lift_t = 0.0;
  double yellow_cd = 0.0;
  double gold_cd = 0.0;
  // ---- weather and calls ----
  double weather_t = 0.0;
  std::string ring_line;
  double ring_beep = 0.0;
  // ---- the self-test's tallies, printed at each job's end ----
  double penalties = 0.0;
  int avalanches = 0;
  int visits = 0;
  int breaks = 0;
};

// The limits of a hand in a daily run (hand.cpp gives the figures and their reasons).
inline constexpr double HAND_SPEED = 20000.0;       // px of brush travel per second, sustained
inline constexpr double HAND_REACH = 3000.0;        // px of travel spent at once (a flick)
inline constexpr double HAND_FRAME_REACH = 1000.0;  // px in one frame at most
inline constexpr double HAND_PRESS_RATE = 30.0;     // presses on the snow per second, sustained
inline constexpr double HAND_PRESS_BURST = 10.0;    // ... and at once
inline constexpr double HAND_CONTROL_RATE = 30.0;   // control presses that act, per second
inline constexpr double HAND_CONTROL_BURST = 10.0;  // ... and at once

struct Hand {
  double hand_path = HAND_REACH;              // px of travel left to spend now
  double hand_frame_path = HAND_FRAME_REACH;  // ... of which in this frame
  double hand_presses = HAND_PRESS_BURST;
  double hand_controls = HAND_CONTROL_BURST;
  std::optional<Vec2> hand_pos;  // where the brush of the last press or stroke is
  uint64_t hand_inputs = 0;      // inputs the limits looked at in this daily run
  uint64_t hand_limited = 0;     // ... and of those, the ones they cut short or dropped
};

// A daily run's own: its date ("" outside one), what the date sets up, the hand's limits.
struct Daily {
  std::string daily;
  std::optional<content::DailySetup> daily_setup;
  double daily_hard = 1.0;
  Hand hand;
};

struct Run {
  Career career;
  Progress progress;
  Job job;
  Carry carry;
  Daily day;
  platform::Rng rand;      // the game-wide generator
  bool noise_off = false;  // tests take the terrain noise as 0
  // Tests only: a daily run without the limits, as a forger's own client would play one, to
  // write the records the limits must refuse. Nothing a record holds sets it.
  bool hand_limits_off = false;

  // The state a daily run of that date starts from, whatever was played before: its
  // record replays from this anywhere. The job itself is generated at the job start.
  static Run for_daily(const std::string& date);
};

// The hash of a date that picks its daily setup and seeds its run.
uint32_t date_hash(const std::string& date);
content::DailySetup daily_setup_for(const std::string& date);

}  // namespace game
