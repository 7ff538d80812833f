// The scene: the spray's tuning to the tool, the flakes per job, both
// emitters' settings, the spray step, floating texts, what the foreground and
// the background draw for the state they are given, and when the brush
// cursor shows, and the sky and ground reaching into every margin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

#include "drawing/crude.h"
#include "platform/cairo/cairo_canvas.h"
#include "platform/cairo/draw_list.h"
#include "sim/jobs.h"
#include "sim/tools.h"
#include "tests/support/recording_canvas.h"
#include "tests/support/test_platform.h"

using testsupport::DrawOp;
using testsupport::RecordingCanvas;
using testsupport::TestGame;

namespace {

constexpr double PI = std::numbers::pi;

bool has_text(const RecordingCanvas& c, const std::string& s, platform::Color* col = nullptr) {
  for (const auto& op : c.ops) {
    if ((op.kind == DrawOp::OutlinedText || op.kind == DrawOp::Text) && op.text == s) {
      if (col) *col = op.col;
      return true;
    }
  }
  return false;
}

// Arcs of the given line width, radius and vertex count.
int arcs(const RecordingCanvas& c, double width, double r, int points) {
  int n = 0;
  for (const auto& op : c.ops) {
    if (op.kind != DrawOp::Arc || op.width != width) continue;
    const auto colon = op.text.find(':');
    if (std::stoi(op.text.substr(0, colon)) != points) continue;
    if (std::fabs(std::stod(op.text.substr(colon + 1)) - r) < 1e-4) ++n;
  }
  return n;
}

// A game with nothing on its foreground: no cursor, no hint, no visitors.
void quiet(Game& g) {
  g.run.carry.digging = false;
  g.scrub_anim = 0.0;
  g.run.job.crew.clear();
  g.run.job.dave.reset();
  g.run.job.ball.reset();
  g.run.job.gold_drop.reset();
  g.run.job.aval_warn = 0.0;
  g.run.progress.ever_scrubbed = true;  // keeps the first-play hint away
  g.run.progress.cash = 1.0;
}

size_t drawing_ops(const RecordingCanvas& c) {
  return c.ops.size() - c.count(DrawOp::Transform);
}

}  // namespace

TEST(SceneSpray, TunedToEachToolInEffect) {
  struct Row {
    double disc;
    int count;
    double top_speed, top_scale;
  } rows[9] = {{7.2, 16, 336, 1.096},  {10.8, 16, 354, 1.144}, {16.8, 22, 384, 1.224},
               {24, 32, 420, 1.32},    {33.6, 44, 468, 1.448}, {45.6, 60, 528, 1.608},
               {62.4, 83, 612, 1.832}, {84, 112, 720, 2.12},   {132, 120, 960, 2.76}};
  TestGame t;
  Game& g = *t.game;
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    g.run.progress.tool_idx = i;
    g.run.progress.tool_hp = 1.0;
    g._set_tool_fx();
    const ParticleSettings& s = g.spray.settings;
    EXPECT_NEAR(s.radius, rows[i].disc, 1e-9);
    EXPECT_EQ(s.amount, rows[i].count);
    EXPECT_NEAR(s.speed_max, rows[i].top_speed, 1e-9);
    EXPECT_NEAR(s.scale_max, rows[i].top_scale, 1e-9);
    EXPECT_EQ(s.speed_min, 160.0);
    EXPECT_EQ(s.scale_min, 0.6);
  }
  // A broken Sun sprays like the teaspoon now in effect.
  g.run.progress.tool_hp = 0.0;
  g._set_tool_fx();
  EXPECT_NEAR(g.spray.settings.radius, 7.2, 1e-9);
  EXPECT_EQ(g.spray.settings.amount, 16);
}

TEST(SceneFlakes, CountPerJob) {
  const std::map<double, int> by_snowfall = {{25, 24},  {40, 24},  {60, 24},   {150, 45},
                                             {400, 90}, {650, 90}, {1100, 90}, {1600, 90}};
  TestGame t;
  Game& g = *t.game;
  for (int j = 0; j < 8; ++j) {
    SCOPED_TRACE(j);
    g.run.progress.job_idx = j;
    g._start_job(false);
    const auto row = by_snowfall.find(_job(g.run).snowfall);
    ASSERT_NE(row, by_snowfall.end());
    EXPECT_EQ(g.flakes.settings.amount, row->second);
  }
}

TEST(SceneEmitters, SettingsAtStartUp) {
  TestGame t;
  const Game& g = *t.game;
  const ParticleSettings& s = g.spray.settings;
  ASSERT_TRUE(g.spray.texture);
  EXPECT_EQ(g.spray.texture->width(), 18);
  EXPECT_EQ(g.spray.texture->height(), 18);
  EXPECT_FALSE(g.spray.emitting);
  EXPECT_TRUE(g.spray.particles.empty());
  EXPECT_EQ(s.lifetime, 0.7);
  EXPECT_FALSE(s.rect_shape);
  EXPECT_EQ(s.direction, (Vec2{0, -1}));
  EXPECT_EQ(s.spread_deg, 55.0);
  EXPECT_EQ(s.gravity, (Vec2{0, 1100}));
  EXPECT_EQ(s.spin_min, -300.0);
  EXPECT_EQ(s.spin_max, 300.0);

  const ParticleSettings& f = g.flakes.settings;
  ASSERT_TRUE(g.flakes.texture);
  EXPECT_EQ(g.flakes.texture->width(), 12);
  EXPECT_TRUE(g.flakes.emitting);
  EXPECT_EQ(f.lifetime, 14.0);
  EXPECT_EQ(f.preprocess, 14.0);
  EXPECT_TRUE(f.rect_shape);
  EXPECT_EQ(f.extents, (Vec2{468, 4}));
  EXPECT_EQ(f.direction, (Vec2{0.12, 1}));
  EXPECT_EQ(f.spread_deg, 10.0);
  EXPECT_EQ(f.gravity, (Vec2{0, 0}));
  EXPECT_EQ(f.speed_min, 70.0);
  EXPECT_EQ(f.speed_max, 120.0);
  EXPECT_EQ(f.spin_min, 0.0);
  EXPECT_EQ(f.spin_max, 0.0);
  EXPECT_EQ(f.scale_min, 0.7);
  EXPECT_EQ(f.scale_max, 1.4);
  EXPECT_EQ(g.flakes.position, (Vec2{360, -10}));
  // Pre-simulated: the sky is already full of flakes, spread down the scene.
  EXPECT_GE(int(g.flakes.particles.size()), 60 - 3);
  double lowest = 0.0;
  for (const auto& p : g.flakes.particles) lowest = std::max(lowest, p.pos.y);
  EXPECT_GT(lowest, 1000.0);
}

TEST(SceneEmitters, SprayStepFollowsScrubbingAndParticlesStayPut) {
  TestGame t;
  Game& g = *t.game;
  g.run.progress.tool_idx = 8;
  g._set_tool_fx();
  g.spray.position = {300, 700};
  g.run.carry.dug_this_frame = 5;
  g._spray_step(1.0 / 60.0);
  EXPECT_EQ(g.run.carry.dug_this_frame, 0);
  EXPECT_EQ(g.scrub_anim, 0.15);
  EXPECT_TRUE(g.spray.emitting);
  ASSERT_FALSE(g.spray.particles.empty());
  // Long scrubbing never exceeds the count, and particles do not follow the emitter.
  for (int k = 0; k < 120; ++k) {
    g.run.carry.dug_this_frame = 1;
    g._spray_step(1.0 / 60.0);
  }
  EXPECT_LE(int(g.spray.particles.size()), 120);
  const Vec2 before = g.spray.particles.back().pos;
  const Vec2 vel = g.spray.particles.back().vel;
  g.spray.position = {20, 20};
  g._spray_step(0.01);
  EXPECT_FALSE(g.spray.emitting);
  EXPECT_NEAR(g.scrub_anim, 0.14, 1e-12);
  EXPECT_NEAR(g.spray.particles.back().pos.x, before.x + vel.x * 0.01, 1e-9);
  for (int k = 0; k < 60; ++k) g._spray_step(1.0 / 60.0);
  EXPECT_EQ(g.scrub_anim, 0.0);
  EXPECT_TRUE(g.spray.particles.empty());  // 0.7 s of life, none emitted since
}

TEST(SceneFloatText, RisesFadesAndGoesAfterItsLife) {
  TestGame t;
  Game& g = *t.game;
  g.float_texts.clear();
  g._float_text({200, 500}, "CLANG!", crude::RED);
  ASSERT_EQ(g.float_texts.size(), 1u);
  auto draw = [&g] {
    RecordingCanvas c;
    g._draw_float_texts(c);
    return c;
  };
  RecordingCanvas c0 = draw();
  ASSERT_EQ(c0.count(DrawOp::OutlinedText), 1u);
  const DrawOp start = c0.ops[0];
  EXPECT_EQ(start.text, "CLANG!");
  // A label of the HUD's kind, so the interface's font and not the scene's handwriting.
  EXPECT_EQ(start.font, g.hud->default_font());
  EXPECT_NE(start.font.family, Game::SCENE_FONT);
  EXPECT_EQ(start.extra, 34.0);
  EXPECT_EQ(start.extra2, 9.0);
  EXPECT_EQ(start.points[0].x, 140.0);
  EXPECT_EQ(start.col.a, 1.0);
  g._update_float_texts(0.3);
  EXPECT_NEAR(draw().ops[0].col.a, 1.0, 1e-9);  // fading starts only now
  g._update_float_texts(1.0);                   // 1.3 s: fully risen, fading
  const DrawOp risen = draw().ops[0];
  EXPECT_NEAR(risen.points[0].y, start.points[0].y - 90.0, 1e-9);
  EXPECT_NEAR(risen.col.a, 1.0 - 1.0 / 1.3, 1e-9);
  g._update_float_texts(0.25);  // 1.55 s
  EXPECT_EQ(g.float_texts.size(), 1u);
  g._update_float_texts(0.06);  // 1.61 s
  EXPECT_TRUE(g.float_texts.empty());
}

TEST(SceneForeground, DrawsTheStateItIsGiven) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  RecordingCanvas empty;
  g._draw_foreground(empty);
  EXPECT_EQ(drawing_ops(empty), 0u);

  CrewMember m;
  m.pos = {200, 800};
  m.state = KyleState::Dig;
  m.cap = crude::RED;
  g.run.job.crew.assign(3, m);
  RecordingCanvas kyles;
  g._draw_foreground(kyles);
  const size_t per_kyle = drawing_ops(kyles) / 3;
  EXPECT_GT(per_kyle, 5u);
  EXPECT_EQ(drawing_ops(kyles), 3 * per_kyle);

  // A Kyle on fire gets three flames, and a bubble when he speaks.
  g.run.job.crew.assign(1, m);
  g.run.job.crew[0].state = KyleState::Fire;
  g.run.job.crew[0].bubble = "HOT";
  g.run.job.crew[0].bubble_t = 1.0;
  RecordingCanvas fire;
  g._draw_foreground(fire);
  int flames = 0;
  for (const auto& op : fire.ops) {
    flames += op.kind == DrawOp::Polygon && op.points.size() == 3 &&
              (op.col == crude::ORANGE || op.col == crude::YELLOW);
  }
  EXPECT_EQ(flames, 3);
  EXPECT_TRUE(has_text(fire, "HOT"));
  g.run.job.crew.clear();

  g.run.job.dave = DaveVisit{};
  g.run.job.dave->pos = {400, 900};
  g.run.job.dave->state = DaveState::Build;
  g.run.job.ball = AvalancheBall{{360, 500}, 1.0, 40.0};
  g.run.job.gold_drop = GoldDrop{};
  g.run.job.gold_drop->pos = {500, 600};
  g.run.job.aval_warn = 1.0;
  RecordingCanvas all;
  g._draw_foreground(all);
  EXPECT_TRUE(has_text(all, "*building*"));
  EXPECT_TRUE(has_text(all, "TOUCH ME!"));
  EXPECT_TRUE(has_text(all, "!!!"));
  // The ball's white body is the one blob of radius 40 about its centre.
  bool ball_body = false;
  for (const auto& op : all.ops) {
    if (op.kind != DrawOp::Polygon || op.col != crude::WHITE || op.points.size() < 8) continue;
    ball_body |= std::fabs((op.points[0] - Vec2{360, 500}).length() - 40.0) < 3.0;
  }
  EXPECT_TRUE(ball_body);

  // The first-play hint, while it holds.
  quiet(g);
  g.run.progress.ever_scrubbed = false;
  g.run.progress.cash = 0.0;
  g.run.progress.tool_idx = 0;
  ASSERT_TRUE(g._show_hint());
  RecordingCanvas hint;
  g._draw_foreground(hint);
  EXPECT_TRUE(has_text(hint, "RUB THE SNOW!"));
}

TEST(SceneForeground, KeepsTheSceneOffsetUnderFigureTransforms) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  g.scene_pos = {50, 20};
  CrewMember m;
  m.pos = {200, 800};
  m.state = KyleState::Dig;
  g.run.job.crew.assign(1, m);
  g.run.progress.kyle_rank = 4;  // Kylezilla draws under a transform of his own
  RecordingCanvas c;
  g._draw_foreground(c);
  ASSERT_GE(c.count(DrawOp::Transform), 3u);
  for (const auto& op : c.ops) {
    if (op.kind != DrawOp::Transform) continue;
    EXPECT_TRUE(op.points[0] == (Vec2{50, 20}) || op.points[0] == (Vec2{250, 820}));
  }
  EXPECT_EQ(c.ops.back().kind, DrawOp::Transform);
  EXPECT_EQ(c.ops.back().points[0], (Vec2{50, 20}));
}

TEST(SceneCursor, ShowsWhileDiggingAfterScrubbingAndInEarlyShots) {
  struct Case {
    bool digging;
    double scrub_anim;
    bool shot;
    int shot_frame;
    bool touch;
    bool ring;
    int dashes;
  } cases[] = {
      {false, 0.0, false, 0, false, false, 0}, {true, 0.0, false, 0, false, true, 0},
      {false, 0.1, false, 0, false, true, 0},  {false, 0.0, true, 95, false, true, 0},
      {false, 0.0, true, 96, false, false, 0}, {true, 0.0, false, 0, true, true, 4},
      {false, 0.1, false, 0, true, true, 0},   {false, 0.0, true, 40, true, true, 4},
  };
  TestGame t;
  Game& g = *t.game;
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.digging << " " << k.scrub_anim << " " << k.shot << " "
                                    << k.shot_frame << " " << k.touch);
    quiet(g);
    g.run.carry.digging = k.digging;
    g.scrub_anim = k.scrub_anim;
    g.shot_path = k.shot ? "/tmp/never.png" : "";
    g.shot_frame = k.shot_frame;
    g.world.touch = k.touch;
    g.run.carry.last_pos = {300, 700};
    g.run.carry.finger = {300, 810};
    RecordingCanvas c;
    g._draw_foreground(c);
    EXPECT_EQ(arcs(c, 5.0, _radius(g.run), 40), k.ring ? 1 : 0);
    int dashes = 0;  // unwobbled ink segments on the way from the brush's bottom to the finger
    for (const auto& op : c.ops) {
      dashes += op.kind == DrawOp::Segment && op.width == 3.0 && op.points[0].x == 300.0 &&
                op.points[1].x == 300.0 && op.points[0].y >= 700.0 + _radius(g.run);
    }
    EXPECT_EQ(dashes, k.dashes);
  }
  g.shot_path.clear();
}

TEST(SceneCursor, HealthArcTagsAndBrokenTool) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  g.run.carry.digging = true;
  g.run.carry.last_pos = {300, 700};
  g.run.progress.tool_idx = 3;
  g.run.progress.tool_hp = 1.0;
  const double r = _radius(g.run);
  RecordingCanvas full;
  g._draw_foreground(full);
  ASSERT_EQ(arcs(full, 9.0, r + 8, 48), 1);
  for (const auto& op : full.ops) {
    if (op.kind == DrawOp::Arc && op.width == 5.0 && op.text.rfind("48:", 0) == 0) {
      EXPECT_NEAR(op.extra, -PI / 2, 1e-12);
      EXPECT_NEAR(op.extra2 - op.extra, 2 * PI, 1e-12);
      EXPECT_NEAR(op.col.r, crude::GREEN.r, 1e-9);
      EXPECT_NEAR(op.col.g, crude::GREEN.g, 1e-9);
    }
  }

  g.run.job.frenzy = 2.2;
  g.run.carry.r_you = 100.0;
  RecordingCanvas tags;
  g._draw_foreground(tags);
  platform::Color col;
  ASSERT_TRUE(has_text(tags, "FRENZY 3s", &col));
  EXPECT_EQ(col, crude::YELLOW);
  bool rate = false;
  for (const auto& op : tags.ops)
    rate |= op.kind == DrawOp::OutlinedText && op.text.ends_with("%/s");
  EXPECT_TRUE(rate);
  EXPECT_EQ(arcs(tags, 2.0, r, 40), 1);

  g.run.job.frenzy = 0.0;
  g.run.progress.tool_hp = 0.0;  // broken: the teaspoon is in effect
  RecordingCanvas broken;
  g._draw_foreground(broken);
  EXPECT_EQ(arcs(broken, 9.0, _radius(g.run) + 8, 48), 0);
  ASSERT_TRUE(has_text(broken, "BROKEN!", &col));
  EXPECT_EQ(col, crude::RED);
}

TEST(SceneBackground, LabelsSkyObjectsAndSkyTint) {
  TestGame t;
  Game& g = *t.game;
  g.run.progress.job_idx = 7;
  g._start_job(false);
  ASSERT_FALSE(g.run.job.grid.items.empty());
  g.run.job.grid.hazards.assign(
      1, PlacedHazard{
             content::HazardKind::Hydrant, "A RAKE", 30, 20, "", {{100, 900}, {30, 20}}, false});
  g.run.job.grid.items[0].found = true;
  RecordingCanvas c;
  g._draw_background(c);
  platform::Color col;
  ASSERT_TRUE(has_text(c, g.run.job.grid.items[0].name, &col));
  EXPECT_EQ(col, crude::YELLOW);
  EXPECT_FALSE(has_text(c, "A RAKE"));
  EXPECT_TRUE(has_text(c, "IS A PLANET"));
  int stars = 0;
  for (const auto& op : c.ops) {
    stars += op.kind == DrawOp::Circle && op.width == 2.0 &&
             op.col == crude::with_alpha(crude::WHITE, 0.7);
  }
  EXPECT_EQ(stars, 40);

  g.run.job.grid.hazards[0].hit = true;
  RecordingCanvas hit;
  g._draw_background(hit);
  ASSERT_TRUE(has_text(hit, "A RAKE", &col));
  EXPECT_EQ(col, content::parse_hex_color("#ff7a7a"));

  // Heat pulls the sky 65 % of the way toward the glow.
  const platform::Color plain = g._sky_color();
  g.run.progress.heat = 1.0;
  const platform::Color hot = g._sky_color();
  EXPECT_NEAR(hot.r, plain.r + (1.0 - plain.r) * 0.65, 1e-9);
  EXPECT_NEAR(hot.b, plain.b + (0x1a / 255.0 - plain.b) * 0.65, 1e-9);
}

namespace {

// The colour of one pixel of a drawn frame, unpremultiplied (opaque frames only).
platform::Color pixel(platform::CairoSurface& s, int x, int y) {
  s.flush();
  const auto* row = s.data() + size_t(y) * size_t(s.stride());
  uint32_t v;
  std::memcpy(&v, row + 4 * size_t(x), 4);
  return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, 1.0};
}

bool near(platform::Color a, platform::Color b) {
  return std::fabs(a.r - b.r) < 2.5 / 255 && std::fabs(a.g - b.g) < 2.5 / 255 &&
         std::fabs(a.b - b.b) < 2.5 / 255;
}

}  // namespace

TEST(SceneBackground, SkyAndGroundFillEveryMarginWithTheirTints) {
  const platform::Color ground = content::parse_hex_color("#2a2233");
  struct Case {
    const char* what;
    Vec2 viewport;
    Weather weather;
    double heat;
    bool shaking;
    std::vector<std::pair<int, int>> sky, earth;  // frame pixels to look at
  } cases[] = {
      {"wide",
       {900, 1280},
       Weather::Calm,
       0.0,
       false,
       {{40, 200}, {860, 200}},
       {{40, 1200}, {860, 1200}}},
      {"wide in the heat",
       {900, 1280},
       Weather::Calm,
       0.8,
       false,
       {{20, 150}, {880, 150}},
       {{860, 1200}}},
      {"tall in a blizzard", {720, 1560}, Weather::Blizzard, 0.0, false, {{10, 5}, {710, 320}}, {}},
      {"tall and sunny", {720, 1560}, Weather::Sunny, 0.0, false, {{360, 420}}, {{5, 1555}}},
      {"wide and shaking",
       {900, 1280},
       Weather::Calm,
       0.0,
       true,
       {{0, 0}, {899, 200}},
       {{0, 1279}, {899, 1279}}},
      {"wider than two to one",
       {3000, 1280},
       Weather::Calm,
       0.0,
       false,
       {{5, 200}, {2995, 200}},
       {{5, 1270}, {2995, 1270}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestGame t;
    Game& g = *t.game;
    g.set_viewport(c.viewport);
    g.run.progress.weather = c.weather;
    g.run.progress.heat = c.heat;
    g.shake = c.shaking ? 0.3 : 0.0;
    g._step_shake(1.0 / 60.0);
    if (c.shaking) {
      ASSERT_NE(g.scene_pos, g.base_pos);
    }
    g.bg_dirty = true;
    platform::CairoSurface frame(int(c.viewport.x), int(c.viewport.y));
    g.render(frame.canvas());
    for (auto [x, y] : c.sky) {
      EXPECT_TRUE(near(pixel(frame, x, y), g._sky_color())) << "sky at " << x << "," << y;
    }
    for (auto [x, y] : c.earth) {
      EXPECT_TRUE(near(pixel(frame, x, y), ground)) << "ground at " << x << "," << y;
    }
  }
}

// A frame draws the figures from sprites made once per wobble tick; they
// must look like the figures drawn where they stand. Placed on whole
// pixels, nothing is snapped, and only the edges' antialiasing may differ.
// (Kylezilla's parts, half again as far from his feet, land on half pixels
// and are snapped by half a pixel.)
TEST(SceneForeground, SpritesLookLikeTheFiguresDrawnLive) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  for (int rank : {0, 1, 2, 3}) {
    SCOPED_TRACE(rank);
    g.run.progress.kyle_rank = rank;
    g.run.progress.tool_idx = 7;
    g.run.job.crew.clear();
    for (int k = 0; k < 4; ++k) {
      CrewMember m;
      m.pos = {150.0 + 120 * k, 700.0 + 30 * k};
      m.state = k % 2 ? KyleState::Walk : KyleState::Dig;
      m.cap = game::CAPS[k];
      if (k < 2) {  // a bubble over a digger and over a walker
        m.bubble = "I LOVE SNOW";
        m.bubble_t = 1.0;
      }
      g.run.job.crew.push_back(m);
    }
    g.run.job.dave = DaveVisit{};
    g.run.job.dave->pos = {400, 1000};
    g.run.job.dave->state = DaveState::Build;
    g.run.job.ball = AvalancheBall{{200, 450}, 1.0, 40.0};
    g.run.job.gold_drop = GoldDrop{};
    g.run.job.gold_drop->pos = {560, 500};
    g.t_anim = 0.0;  // the shovel bobs by sin(5 t): at rest
    platform::CairoSurface live(720, 1280), framed(720, 1280);
    live.canvas().clear(crude::SKY);
    framed.canvas().clear(crude::SKY);
    g._draw_foreground(live.canvas());
    g._draw_foreground(framed.canvas(), 1.0);
    EXPECT_GT(g.sprites.size(), 4u);
    int differ = 0, far = 0;
    for (int y = 0; y < 1280; ++y) {
      for (int x = 0; x < 720; ++x) {
        const platform::Color a = pixel(live, x, y), b = pixel(framed, x, y);
        const double d =
            std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
        differ += d > 2.5 / 255;
        far += d > 48.0 / 255;
      }
    }
    EXPECT_LT(differ, 400);
    EXPECT_EQ(far, 0);
  }
}

// A bubble's sprite carries its place between pixels: over Dave standing
// between pixels it looks like the bubble drawn live (Dave himself, below
// it, is snapped to a pixel).
TEST(SceneForeground, BubbleSpritesAreNotSnapped) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  g.run.job.crew.clear();
  g.run.job.ball.reset();
  g.run.job.gold_drop.reset();
  g.run.job.dave = DaveVisit{};
  g.run.job.dave->pos = {400.3, 1000.6};
  g.run.job.dave->state = DaveState::Build;
  platform::CairoSurface live(720, 1280), framed(720, 1280);
  live.canvas().clear(crude::SKY);
  framed.canvas().clear(crude::SKY);
  g._draw_foreground(live.canvas());
  g._draw_foreground(framed.canvas(), 1.0);
  int differ = 0, inked = 0;
  for (int y = 860; y < 930; ++y) {
    for (int x = 300; x < 500; ++x) {
      const platform::Color a = pixel(live, x, y), b = pixel(framed, x, y);
      differ +=
          std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)}) > 2.5 / 255;
      inked += a.r < 0.5;
    }
  }
  EXPECT_GT(inked, 200);  // the bubble's outline and letters are there
  EXPECT_EQ(differ, 0);
}

// On a large or high-DPI screen everything is drawn at the device's own
// resolution: a screenshot at twice the size is twice as many pixels, and
// an outline drawn there is not a blown-up copy of the small one.
TEST(SceneFrame, DrawsAtTheDevicesResolution) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  g.set_viewport({720, 1280}, 2.0);
  platform::CairoSurface frame(1440, 2560);
  g.render(frame.canvas());
  EXPECT_EQ(g.bg->width(), 2 * 736);
  // A sharp edge in the sky at twice the resolution: some pixel pair along
  // the ridge differs where a blown-up frame would repeat every pixel.
  int unlike_neighbours = 0;
  for (int y = 600; y < 2140; y += 2) {
    for (int x = 0; x < 1440; x += 2) {
      const platform::Color a = pixel(frame, x, y), b = pixel(frame, x + 1, y);
      unlike_neighbours += !near(a, b);
    }
  }
  EXPECT_GT(unlike_neighbours, 200);
  g.capture_path = t.tp.files->data_dir() + "/big.png";
  t.frames(1);
  const std::string shot = t.tp.files->data_dir() + "/big.png";
  cairo_surface_t* png = cairo_image_surface_create_from_png(shot.c_str());
  EXPECT_EQ(cairo_image_surface_get_width(png), 1440);
  EXPECT_EQ(cairo_image_surface_get_height(png), 2560);
  cairo_surface_destroy(png);
}

// A frame kept as it is drawn and painted in bands on the drawing threads
// is the frame drawn straight in, byte for byte: the background and snow,
// the crew's figures and bubbles, the dots, the HUD and its texts, at the
// phone's size and at twice it.
TEST(SceneFrame, FramesPaintedInBandsAreTheFramesDrawnStraight) {
  for (const double px : {1.0, 2.0}) {
    SCOPED_TRACE(px);
    TestGame t;
    Game& g = *t.game;
    g.run.progress.job_idx = 7;
    g.run.progress.kyles = 12;
    g._start_job(false);
    g.set_viewport({720, 1280}, px);
    g.pointer_down(Vec2{500, 900} + g.base_pos);
    for (int k = 0; k < 90; ++k) {
      g.pointer_motion(Vec2{500.0 + 2.0 * k, 900.0} + g.base_pos);
      t.frames(1);
    }
    const int w = int(720 * px), h = int(1280 * px);
    cairo_surface_t* banded = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_t* straight = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    platform::draw_frame(banded, [&](platform::Canvas& c) { g.render(c); });
    {
      platform::CairoCanvas c(straight);
      g.render(c);
    }
    cairo_surface_flush(banded);
    cairo_surface_flush(straight);
    const int stride = cairo_image_surface_get_stride(banded);
    const auto* a = cairo_image_surface_get_data(banded);
    const auto* b = cairo_image_surface_get_data(straight);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
      const auto* ra = reinterpret_cast<const uint32_t*>(a + size_t(y) * size_t(stride));
      const auto* rb = reinterpret_cast<const uint32_t*>(b + size_t(y) * size_t(stride));
      for (int x = 0; x < w; ++x) differing += (ra[x] & 0xffffffu) != (rb[x] & 0xffffffu);
    }
    EXPECT_EQ(differing, 0);
    cairo_surface_destroy(banded);
    cairo_surface_destroy(straight);
  }
}
