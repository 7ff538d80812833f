// The scene: the game's own picture (sky, sky objects, clouds, each job's
// props, the rock body with its decoration, buried things), the foreground
// drawn every frame (Kyles, Dave, the avalanche ball, the golden shovel, the
// first-play hint, the brush cursor), the two particle emitters with their
// dot textures and the spray's tuning to the tool, and the floating texts.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <type_traits>

#include "drawing/crude.h"
#include "drawing/figures.h"
#include "game/game.h"
#include "platform/core/strfmt.h"
#include "sim/crew.h"
#include "sim/grid.h"
#include "sim/jobs.h"
#include "sim/money.h"
#include "sim/tools.h"

using platform::strfmt;

namespace {

constexpr double PI = std::numbers::pi;
constexpr double FLOAT_LIFE = 1.6;  // s a floating text lives
constexpr double FLOAT_RISE = 90.0;
constexpr double FLOAT_MOVE_TIME = 1.3;
constexpr double FLOAT_FADE_DELAY = 0.3;
constexpr int FLOAT_OUTLINE = 9;

// While it lives, c draws the scene placed at origin (scene px) and scaled to
// device pixels: figures that set and reset transforms of their own stay in
// the scene.
class SceneOrigin {
 public:
  SceneOrigin(platform::Canvas& c, Vec2 origin, double px)
      : c_(c), outer_origin_(c.base_origin()), outer_scale_(c.base_scale()) {
    c.set_base_origin(origin, px);
    c.reset_transform();
  }
  ~SceneOrigin() {
    c_.reset_transform();
    c_.set_base_origin(outer_origin_, outer_scale_);
  }
  SceneOrigin(const SceneOrigin&) = delete;
  SceneOrigin& operator=(const SceneOrigin&) = delete;

 private:
  platform::Canvas& c_;
  Vec2 outer_origin_;
  double outer_scale_;
};

// Paints through c in plain device pixels (sprites are), then puts the
// scene's origin back.
void in_device_pixels(platform::Canvas& c, const std::function<void(platform::Canvas&)>& paint) {
  const Vec2 origin = c.base_origin();
  const double px = c.base_scale();
  c.set_base_origin({0, 0}, 1.0);
  c.reset_transform();
  paint(c);
  c.set_base_origin(origin, px);
  c.reset_transform();
}

// What the sprite cache tells the foreground's pictures apart by.
enum Figure { KYLE_BACK = 1, KYLE_HEAD, TOOL, DAVE, BALL, SHOVEL, RING, BUBBLE };

int colour_key(Color c) {
  auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a);
}

// Paints an unturned picture that holds still within a wobble tick, which
// draw(canvas, origin) draws about origin, through the game's sprite cache,
// with its origin at the scene point `at`. Without sprites (a canvas that is
// not a frame) it is drawn where it stands.
void sprite(Game& g, platform::Canvas& c, bool sprites, SpriteKey key, Rect reach, Vec2 at,
            const std::function<void(platform::Canvas&, Vec2)>& draw) {
  if (!sprites) {
    draw(c, at);
    return;
  }
  const double px = c.base_scale();
  const Vec2 spot = c.to_device(at);
  in_device_pixels(c, [&](platform::Canvas& device) {
    g.sprites.paint(device, g.plat.graphics, key, reach, 0.0, px, spot, [&](platform::Canvas& s) {
      draw(s, {0, 0});
    });
  });
}

// The same for a picture drawn under a turn and a scale of its own, or
// still (without wobble).
void sprite(Game& g, platform::Canvas& c, SpriteKey key, Rect reach, Vec2 at, double turn,
            double scale, const SpriteCache::Draw& draw, bool still = false) {
  const double px = c.base_scale();
  const Vec2 spot = c.to_device(at);
  in_device_pixels(c, [&](platform::Canvas& device) {
    g.sprites.paint(device, g.plat.graphics, key, reach, turn, scale * px, spot, draw, still);
  });
}

// A bubble over someone standing still, from a sprite drawn once per tick.
// The sprite is drawn with the tail's offset from the device pixel grid
// built in, so it lands where the live bubble would, not snapped to a pixel.
// A bubble that moves would need a new sprite every frame: drawn live.
void speech(Game& g, platform::Canvas& c, bool sprites, bool still, Vec2 tip, const std::string& s,
            int size) {
  if (!sprites || !still) {
    crude::bubble(c, g.font, tip, s, size);
    return;
  }
  const double left = crude::bubble_left(c, g.font, tip.x, s, size) - tip.x;
  const Vec2 d = c.to_device(tip);
  const Vec2 pixel{std::floor(d.x), std::floor(d.y)};
  const double px = c.base_scale();
  const Vec2 frac = (d - pixel) * (1.0 / px);
  const SpriteKey key{BUBBLE, int(std::lround(frac.x * 4096.0)), int(std::lround(frac.y * 4096.0)),
                      int(std::lround(left * 4096.0)) * 64 + size, s};
  const Rect reach = crude::bubble_reach(c, g.font, left, s, size);
  in_device_pixels(c, [&](platform::Canvas& device) {
    g.sprites.paint(device, g.plat.graphics, key, reach, 0.0, px, pixel, [&](platform::Canvas& b) {
      crude::bubble_at(b, g.font, frac, frac.x + left, s, size);
    });
  });
}

Color hex(std::string_view s) {
  return content::parse_hex_color(s);
}

Vec2 lerp(Vec2 a, Vec2 b, double t) {
  return a + (b - a) * t;
}

// The props of one scene kind, drawn before the mountain body hides their feet.
void draw_props(Game& g, platform::Canvas& c, content::SceneKind scene) {
  using namespace crude;
  auto surf = [&g](double x) { return _surface_at(g.run, x); };
  const platform::Font& font = g.font;
  if (scene == content::SceneKind::House) {
    house(c, font, {600, surf(600) + 40}, 0.9);
    pine(c, {90, surf(90) + 10}, 120, 30);
  } else if (scene == content::SceneKind::Roof) {
    const Vec2 ch{470, surf(470)};
    box(c, Rect{ch + Vec2{-20, -70}, {40, 80}}, hex("#8e3b2e"), 4, 1110);
    const double rise = std::fmod(20.0 * g.t_anim, 26.0);
    for (int k = 0; k < 3; ++k) {
      blob(c, ch + Vec2{10.0 + 16 * k, -90.0 - 26 * k - rise}, 12.0 + 3 * k, hex("#d5d5d5"), 3,
           1111 + k);
    }
    text(c, font, Vec2{360, surf(360)} + Vec2{-140, -30}, "MOM'S HOUSE (DON'T)", 24, WHITE, 280);
    pine(c, {70, surf(70) + 10}, 110, 1115);
  } else if (scene == content::SceneKind::Hill) {
    for (int x : {70, 180, 330, 560, 650}) pine(c, {double(x), surf(x) + 12}, 90 + x % 50, x);
    house(c, font, {470, surf(470) + 30}, 0.5);
  } else if (scene == content::SceneKind::Resort) {
    lodge(c, font, {240, surf(240) + 8}, 0.7);
    const Vec2 a{130, surf(130) - 40}, b{360, surf(360) - 40};
    line(c, {a, b}, 3, INK, 61);
    for (int k = 0; k < 3; ++k) {
      const Vec2 p = lerp(a, b, 0.25 + 0.25 * k);
      line(c, {p, p + Vec2{0, 26}}, 3, INK, 62 + k);
      box(c, Rect{p + Vec2{-14, 24}, {28, 10}}, RED, 3, 65 + k);
    }
  } else if (scene == content::SceneKind::Basecamp) {
    tent(c, {70, surf(70) + 8}, 1.0, ORANGE, 70);
    tent(c, {160, surf(160) + 8}, 0.9, YELLOW, 72);
    const Vec2 a{110, surf(110) - 50}, b{360, surf(360) - 10};
    line(c, {a, b}, 2, INK, 74);
    static constexpr Color flag_cols[5] = {RED, YELLOW, GREEN, BLUE, WHITE};
    for (int k = 0; k < 9; ++k) {
      const Vec2 p = lerp(a, b, (k + 0.5) / 9.0);
      tri(c, p, p + Vec2{16, 0}, p + Vec2{8, 16}, flag_cols[k % 5], 2, 75 + k);
    }
  } else if (scene == content::SceneKind::Northpole) {
    const Vec2 p{170, surf(170) + 12};
    for (int k = 0; k < 5; ++k) {
      box(c, Rect{p + Vec2{-9.0, -26.0 * (k + 1)}, {18, 26}}, k % 2 == 0 ? RED : WHITE, 3,
          1120 + k);
    }
    blob(c, p + Vec2{0, -138}, 14, YELLOW, 3, 1128);
    box(c, Rect{p + Vec2{14, -120}, {150, 40}}, WHITE, 3, 1129);
    text(c, font, p + Vec2{18, -92}, "SANTA (& DAVE)", 20, RED, 142);
    pine(c, {90, surf(90) + 10}, 100, 1130);
    pine(c, {660, surf(660) + 10}, 90, 1131);
  } else if (scene == content::SceneKind::Mars) {
    const Vec2 t{360, surf(360)};
    rod(c, t + Vec2{0, 10}, t + Vec2{0, -70}, 4, GREY, 80);
    box(c, Rect{t + Vec2{4, -70}, {70, 34}}, WHITE, 3, 81);
    text(c, font, t + Vec2{6, -46}, "DAVE", 20, RED, 66);
  } else if (scene == content::SceneKind::Pluto) {
    const Vec2 t{360, surf(360)};
    rod(c, t + Vec2{0, 10}, t + Vec2{0, -70}, 4, GREY, 1140);
    box(c, Rect{t + Vec2{4, -72}, {132, 34}}, WHITE, 3, 1141);
    text(c, font, t + Vec2{6, -48}, "IS A PLANET", 20, PURPLE, 128);
  }
}

void draw_sky_objects(Game& g, platform::Canvas& c, content::SceneKind scene) {
  using namespace crude;
  if (scene == content::SceneKind::Mars) {
    planet_earth(c, {130, 330}, 38);
  } else if (scene == content::SceneKind::Pluto) {
    const Color star = with_alpha(WHITE, 0.7);
    for (int k = 0; k < 40; ++k) c.circle({double(97 * k % 720), 40.0 + 53 * k % 500}, 2.0, star);
    sun(c, {600, 330}, 12, g.t_anim);
    blob(c, {120, 360}, 34, hex("#9b9b9b"), 4, 1100);
    eyes(c, {120, 356}, 10, 7, 1101);
  } else {
    sun(c, {600, 330}, 44, g.t_anim);
  }
}

// A Kyle drawn from sprites: what hangs behind him, his head and his tool
// only change at the wobble tick, while his limbs follow his pose every frame.
void draw_kyle(Game& g, platform::Canvas& c, const CrewMember& m, int salt, bool walking,
               int tool) {
  using namespace crude;
  const int rank = g.run.progress.kyle_rank;
  // Kylezilla is the body half again as large about his feet.
  const double zs = rank >= 4 ? 1.5 : 1.0;
  const Vec2 foot = rank >= 4 ? Vec2{0, 0} : m.pos;
  auto scene_at = [&](Vec2 p) { return rank >= 4 ? m.pos + p * zs : p; };
  const KylePose k = kyle_pose(foot, m.phase, walking);
  if (rank >= 3) {
    sprite(g, c, {KYLE_BACK, salt, rank, 0}, kyle_back_reach(rank), scene_at(k.neck), 0.0, zs,
           [&](platform::Canvas& s) {
             kyle_back(s, {0, 0}, salt, rank);
           });
  }
  if (rank >= 4) c.set_transform(m.pos, 0.0, {zs, zs});
  kyle_limbs(c, foot, k, salt);
  if (rank >= 4) c.reset_transform();
  sprite(g, c, {KYLE_HEAD, salt, rank, colour_key(m.cap)}, kyle_head_reach(rank), scene_at(k.head),
         0.0, zs, [&](platform::Canvas& s) {
           kyle_head(s, {0, 0}, m.cap, salt, rank);
         });
  if (!walking && tool >= 0 && rank < 4) {
    // Turned in steps of a hundredth of a radian, which nobody can see, so
    // that the crew shares a handful of pictures of the tool per tick.
    const int turn = int(std::lround(kyle_tool_turn(k) * 100.0));
    sprite(g, c, {TOOL, tool, turn, 400}, tool_reach(tool), k.hand, turn / 100.0, 0.4,
           [&](platform::Canvas& s) { crude::tool(s, tool); });
  }
}

void draw_kyles(Game& g, platform::Canvas& c, bool sprites) {
  using namespace crude;
  const int tool = _kyle_tool(g.run);
  for (size_t k = 0; k < g.run.job.crew.size(); ++k) {
    const CrewMember& m = g.run.job.crew[k];
    const bool on_fire = m.state == KyleState::Fire;
    const bool walking = m.state == KyleState::Walk || on_fire;
    const int salt = 800 + 10 * int(k);
    if (sprites) {
      draw_kyle(g, c, m, salt, walking, tool);
    } else {
      kyle(c, m.pos, m.cap, m.phase, walking, tool, salt, g.run.progress.kyle_rank);
    }
    if (on_fire) {
      for (int f = 0; f < 3; ++f) {
        const Vec2 fp = m.pos + Vec2{-10.0 + 10 * f, -58.0 - 5.0 * double((boil + f) % 3)};
        tri(c, fp + Vec2{-8, 14}, fp + Vec2{8, 14}, fp, f == 1 ? YELLOW : ORANGE, 3, 850 + f);
      }
    }
    if (m.bubble_t > 0.0) speech(g, c, sprites, !walking, m.pos + Vec2{0, -66}, m.bubble, 19);
  }
}

void draw_hint(Game& g, platform::Canvas& c) {
  using namespace crude;
  const Vec2 hp{360, (g.run.job.grid.top_y + 1070.0) / 2.0 + 14.0 * std::sin(4.0 * g.t_anim)};
  text(c, g.font, hp + Vec2{-200, -70}, "RUB THE SNOW!", 54, YELLOW, 400);
  c.set_transform(hp + Vec2{50.0 * std::sin(6.0 * g.t_anim), 0.0}, -0.3, {1, 1});
  blob(c, {0, 0}, 22, SKIN, 4, 990);
  rod(c, {0, -10}, {-6, -52}, 14, SKIN, 991);
  c.reset_transform();
}

// The hand of a watched run: its fingertip where the record's pointer is, pressed into the
// snow while it scrubs.
void draw_watch_hand(Game& g, platform::Canvas& c) {
  using namespace crude;
  const Vec2 tip = g.watch->pointer();
  const double lift = g.run.carry.digging ? 0.0 : 10.0;
  c.set_transform(tip + Vec2{22.0, 52.0 + lift}, 0.0, {1, 1});
  blob(c, {0, 0}, 24, SKIN, 4, 993);
  rod(c, {-4, -12}, {-22, -50 - lift}, 14, SKIN, 994);
  c.reset_transform();
}

bool early_shot(const Game& g) {
  return !g.shot_path.empty() && g.shot_frame <= 95;
}

void draw_cursor(Game& g, platform::Canvas& c, bool sprites) {
  using namespace crude;
  const double r = _radius(g.run);
  const Vec2 at = g.run.carry.last_pos;
  if (g.world.touch && (g.run.carry.digging || early_shot(g))) {
    if (early_shot(g))
      blob(c, g.run.carry.finger + Vec2{0, 30}, 34, with_alpha(SKIN, 0.85), 4, 992);
    const Vec2 top = at + Vec2{0, r};
    for (int k = 0; k < 4; ++k) {
      c.segment(lerp(top, g.run.carry.finger, k / 4.0),
                lerp(top, g.run.carry.finger, (k + 0.5) / 4.0), INK, 3);
    }
  }
  // The ring never wobbles: one picture of it serves until the tool changes.
  const Color rim = g.run.job.frenzy > 0.0 ? YELLOW : WHITE;
  auto ring = [&](platform::Canvas& s, Vec2 o) {
    s.arc(o, r, 0.0, 2.0 * PI, 40, INK, 5);
    s.arc(o, r, 0.0, 2.0 * PI, 40, rim, 2);
  };
  if (sprites) {
    const double e = r + 4.0;
    sprite(
        g, c, {RING, int(std::lround(r * 64.0)), g.run.job.frenzy > 0.0, 0},
        Rect{{-e, -e}, {2 * e, 2 * e}}, at, 0.0, 1.0,
        [&](platform::Canvas& s) {
          ring(s, {0, 0});
        },
        true);
  } else {
    ring(c, at);
  }
  const int eff = _eff_tool(g.run);
  if (eff > 0) {
    const double a0 = -PI / 2.0, a1 = a0 + 2.0 * PI * g.run.progress.tool_hp;
    c.arc(at, r + 8, a0, a1, 48, INK, 9);
    c.arc(at, r + 8, a0, a1, 48, mixed(RED, GREEN, g.run.progress.tool_hp), 5);
  }
  const double wig = g.scrub_anim > 0.0 ? 0.18 * std::sin(28.0 * g.t_anim) : 0.0;
  const double sc = std::clamp(r / 40.0, 0.8, 1.25);
  c.set_transform(at + Vec2{0.55 * r, -0.55 * r}, wig, {sc, sc});
  tool(c, eff);
  c.reset_transform();
  const Vec2 tag_at = at + Vec2{-90, -r - 24};
  if (g.run.job.frenzy > 0.0) {
    text(c, g.font, tag_at, strfmt("FRENZY %ds", int(std::ceil(g.run.job.frenzy))), 30, YELLOW,
         180);
  } else if (_combo_mult(g.run) > 1.0) {
    text(c, g.font, tag_at, strfmt("COMBO x%.1f", _combo_mult(g.run)), 30, YELLOW, 180);
  }
  const std::string down = _tool_down(g.run);
  if (!down.empty()) text(c, g.font, tag_at, down + "!", 30, RED, 180);
  if (g.run.carry.digging && g.run.carry.r_you > 0.0) {
    text(c, g.font, at + Vec2{-90, r + 34}, strfmt("-%.1f%%/s", _pct(g.run, g.run.carry.r_you)), 24,
         WHITE, 180);
  }
}

}  // namespace

// ---- the game's own picture ----

Color Game::_sky_color() const {
  Color sky = crude::mixed(hex(_job(run).sky_top), hex(_job(run).sky_bottom), 0.45);
  sky = crude::mixed(sky, hex("#ff5a1a"), 0.65 * run.progress.heat);
  if (run.progress.weather == Weather::Blizzard) return crude::darkened(sky, 0.35);
  if (run.progress.weather == Weather::Sunny) return crude::lightened(sky, 0.2);
  return sky;
}

std::vector<Vec2> Game::_mountain_outline() const {
  std::vector<Vec2> pts;
  pts.reserve(GW + 4);
  pts.push_back({0.0, PLAY_BOTTOM});
  pts.push_back({0.0, run.job.grid.surface[0]});
  for (int gx = 0; gx < GW; ++gx)
    pts.push_back({(gx + 0.5) * CELL, run.job.grid.surface[size_t(gx)]});
  pts.push_back({double(VW), run.job.grid.surface[GW - 1]});
  pts.push_back({double(VW), PLAY_BOTTOM});
  return pts;
}

// The shake moves the scene by at most this much; the picture reaches that far
// past every edge of the viewport so that no edge shows through.
constexpr double SHAKE_PAD = 8.0;

// Made at the device's resolution, so its outlines and labels stay sharp on
// a large or high-DPI screen.
void Game::_fit_background() {
  const double w = std::ceil(std::max(viewport.x, double(VW))) + 2.0 * SHAKE_PAD;
  const double h = std::ceil(std::max(viewport.y, double(VH))) + 2.0 * SHAKE_PAD;
  const int pw = int(std::ceil(w * pixel_scale)), ph = int(std::ceil(h * pixel_scale));
  bg_origin = base_pos + Vec2{SHAKE_PAD, SHAKE_PAD};
  if (!bg || bg->width() != pw || bg->height() != ph) bg = plat.graphics.make_surface(pw, ph);
  bg_dirty = true;
}

void Game::_redraw_background() {
  // Made on the drawing threads while the frame goes on (see render).
  bg->draw_ahead([this](platform::Canvas& c) {
    // Opaque all over, even where a very wide screen outruns the sky's fill,
    // so the frame can take it as its first layer without clearing.
    c.reset_transform();
    c.clear(_sky_color());
    const SceneOrigin placed(c, bg_origin, pixel_scale);
    _draw_background(c, true);
  });
  bg_dirty = false;
}

namespace {

// A frame's foreground or HUD drawn through this paints nothing: what it
// leaves behind is the pictures the frame will paint (the sprite cache's for
// the tick, the widgets' new ones), asked for ahead of it. Text is measured
// as the frame measures it, so the pictures are the ones the frame asks for.
class UnseenCanvas final : public platform::Canvas {
 public:
  explicit UnseenCanvas(platform::Canvas& frame) : frame_(frame) {
    set_base_origin(frame.base_origin(), frame.base_scale());
  }
  void polygon(std::span<const Vec2>, Color) override {}
  void polyline(std::span<const Vec2>, Color, double) override {}
  void segment(Vec2, Vec2, Color, double) override {}
  void circle(Vec2, double, Color) override {}
  void arc(Vec2, double, double, double, int, Color, double) override {}
  void text(const platform::Font&, Vec2, std::string_view, double, int, Color) override {}
  void outlined_text(const platform::Font&, Vec2, std::string_view, double, int, Color, double,
                     Color) override {}
  double text_width(const platform::Font& font, std::string_view s, int size) override {
    return frame_.text_width(font, s, size);
  }
  void draw_surface(const platform::Surface&, Vec2, Vec2, platform::Filter, double) override {}
  void draw_image(const platform::PixelImage&, Vec2, Vec2, platform::Filter, double) override {}
  void draw_sprite(const platform::Surface&, Vec2, double, double, double) override {}
  void clear(Color) override {}

 protected:
  void apply_transform(Vec2, double, Vec2) override {}

 private:
  platform::Canvas& frame_;
};

}  // namespace

void Game::_draw_ahead(platform::Canvas& frame, double px, bool new_tick) {
  UnseenCanvas unseen(frame);
  if (new_tick && px > 0.0) {
    unseen.set_transform({0, 0}, 0.0, {px, px});
    _draw_foreground(unseen, px);
  }
  unseen.reset_transform();
  _draw_hud(unseen);
}

void Game::_draw_background(platform::Canvas& c, bool on_sky) {
  using namespace crude;
  const content::SceneKind scene = _job(run).scene;
  // Both fills reach far past the canvas, so any margin of a wider or taller
  // screen is covered: 1000 px past the sides and 2000 px above, or further
  // where the margins are wider still.
  const double side = std::max(1000.0, base_pos.x + 2.0 * SHAKE_PAD);
  const double up = std::max(2000.0, base_pos.y + 2.0 * SHAKE_PAD);
  const double left = -side, right = VW + side;
  const Vec2 sky_box[4] = {{left, -up}, {right, -up}, {right, PLAY_BOTTOM}, {left, PLAY_BOTTOM}};
  if (!on_sky) c.polygon(sky_box, _sky_color());
  const Vec2 ground[4] = {{left, PLAY_BOTTOM},
                          {right, PLAY_BOTTOM},
                          {right, PLAY_BOTTOM + 3000},
                          {left, PLAY_BOTTOM + 3000}};
  c.polygon(ground, hex("#2a2233"));

  draw_sky_objects(*this, c, scene);
  const int mood = run.progress.bribes > 0 && run.progress.weather != Weather::Blizzard ? 1 : 0;
  for (size_t k = 0; k < clouds.size(); ++k) {
    cloud(c, {clouds[k].x, clouds[k].y}, clouds[k].s, mood, 300 + 10 * int(k));
  }
  draw_props(*this, c, scene);

  const Color rock = hex(_job(run).rock);
  const std::vector<Vec2> body = _mountain_outline();
  c.polygon(body, rock);
  const Color hatch = darkened(rock, 0.3);
  for (const auto& h : run.job.grid.hatches) line(c, h, 3.0, hatch, 7);
  for (const Rock& r : run.job.grid.rocks)
    blob(c, r.pos, r.r, darkened(rock, r.shade), 3.0, int(10.0 * r.r));
  line(c, std::span<const Vec2>(body).subspan(1, body.size() - 2), 5.0, INK, 5);

  for (size_t k = 0; k < run.job.grid.items.size(); ++k) {
    const BuriedItem& it = run.job.grid.items[k];
    item(c, content::kind_name(it.kind), it.rect, hex(it.color), 500 + 20 * int(k));
    text(c, font, {it.rect.pos.x - 70, it.rect.end().y + 24}, it.name, 20,
         it.found ? crude::YELLOW : crude::WHITE, it.rect.size.x + 140);
  }
  for (size_t k = 0; k < run.job.grid.hazards.size(); ++k) {
    const PlacedHazard& hz = run.job.grid.hazards[k];
    item(c, content::kind_name(hz.kind), hz.rect, RED, 700 + 20 * int(k));
    if (hz.hit) {
      text(c, font, {hz.rect.pos.x - 70, hz.rect.end().y + 24}, hz.name, 20, hex("#ff7a7a"),
           hz.rect.size.x + 140);
    }
  }
}

// ---- the foreground ----

void Game::_draw_foreground(platform::Canvas& frame, double px) {
  using namespace crude;
  const bool sprites = px > 0.0;
  const SceneOrigin placed(frame, scene_pos, sprites ? px : 1.0);
  platform::Canvas& c = frame;
  draw_kyles(*this, c, sprites);
  if (run.job.dave) {
    const Rect body{{-22, -62}, {44, 62}};
    sprite(*this, c, sprites, {DAVE, 900, 0, 0}, item_reach(body), run.job.dave->pos,
           [&](platform::Canvas& s, Vec2 o) {
             item(s, "person", Rect{o + body.pos, body.size}, ORANGE, 900);
           });
    if (run.job.dave->state == DaveState::Build) {
      speech(*this, c, sprites, true, run.job.dave->pos + Vec2{0, -66}, "*building*", 19);
    }
  }
  if (run.job.ball) {
    const double r = run.job.ball->r;
    sprite(*this, c, sprites, {BALL, 950, int(std::lround(r * 64.0)), 0}, snowball_reach(r),
           run.job.ball->pos, [&](platform::Canvas& s, Vec2 o) { snowball(s, o, r, 950); });
  }
  if (run.job.aval_warn > 0.0)
    text(c, font, {run.job.grid.peak_x - 60, run.job.grid.top_y - 20}, "!!!", 64, RED, 120);
  if (run.job.gold_drop) {
    const Vec2 gp = run.job.gold_drop->pos + Vec2{0, 6.0 * std::sin(5.0 * t_anim)};
    const Rect art{{-34, -34}, {68, 68}};
    sprite(*this, c, sprites, {SHOVEL, 960, 0, 0}, item_reach(art), gp,
           [&](platform::Canvas& s, Vec2 o) {
             item(s, "goldshovel", Rect{o + art.pos, art.size}, crude::YELLOW, 960);
           });
    text(c, font, gp + Vec2{-80, -44}, "TOUCH ME!", 26, crude::YELLOW, 160);
  }
  if (_show_hint()) draw_hint(*this, c);
  if (run.carry.digging || scrub_anim > 0.0 || early_shot(*this)) draw_cursor(*this, c, sprites);
  if (watch) draw_watch_hand(*this, c);
}

// ---- particles ----

std::unique_ptr<platform::Surface> Game::_dot_tex(int r, Color fill, double px) {
  // Made at the device's resolution: px device pixels per logical pixel.
  const int n = std::max(1, int(std::lround((2 * r + 4) * px)));
  auto surface = plat.graphics.make_surface(n, n);
  if (!surface) return surface;
  platform::PixelImage img(n, n);
  // Premultiplied ARGB, as the snow image writes it.
  auto argb = [](Color c) {
    auto ch = [&](double v) { return uint32_t(std::lround(std::clamp(v * c.a, 0.0, 1.0) * 255)); };
    const uint32_t a = uint32_t(std::lround(std::clamp(c.a, 0.0, 1.0) * 255));
    return (a << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
  };
  const uint32_t fill_px = argb(fill), ink_px = argb(crude::INK);
  const double mid = n / 2.0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double d = std::hypot(x + 0.5 - mid, y + 0.5 - mid) / px;
      uint32_t px = 0;
      if (d <= r - 1.5) {
        px = fill_px;
      } else if (d <= r + 0.5) {
        px = ink_px;
      }
      img.pixels[size_t(y * n + x)] = px;
    }
  }
  surface->canvas().draw_image(img, {0, 0}, {1, 1}, platform::Filter::Nearest, 1.0);
  return surface;
}

void Game::_make_particles() {
  spray = ParticleEmitter{};
  spray.seed(0x5370726179ULL);
  spray.texture = _dot_tex(7, crude::WHITE, pixel_scale);
  spray.emitting = false;
  auto& s = spray.settings;
  s.amount = 30;
  s.lifetime = 0.7;
  s.preprocess = 0.0;
  s.rect_shape = false;
  s.radius = 10.0;
  s.direction = {0, -1};
  s.spread_deg = 55;
  s.gravity = {0, 1100};
  s.speed_min = 160;
  s.speed_max = 360;
  s.spin_min = -300;
  s.spin_max = 300;
  s.scale_min = 0.6;
  s.scale_max = 1.2;

  flakes = ParticleEmitter{};
  flakes.seed(0x466c616b6573ULL);
  flakes.texture = _dot_tex(4, crude::WHITE, pixel_scale);
  flakes.emitting = true;
  flakes.position = {360, -10};
  auto& f = flakes.settings;
  f.amount = 60;
  f.lifetime = 14.0;
  f.preprocess = 14.0;
  f.rect_shape = true;
  f.extents = {468, 4};
  f.direction = {0.12, 1};
  f.spread_deg = 10;
  f.gravity = {0, 0};
  f.speed_min = 70;
  f.speed_max = 120;
  f.spin_min = 0;
  f.spin_max = 0;
  f.scale_min = 0.7;
  f.scale_max = 1.4;
  flakes.restart();
}

void Game::_fit_dots() {
  spray.texture = _dot_tex(7, crude::WHITE, pixel_scale);
  flakes.texture = _dot_tex(4, crude::WHITE, pixel_scale);
}

void Game::_set_tool_fx() {
  const double r = _radius(run);
  auto& s = spray.settings;
  s.radius = 0.6 * r;
  s.amount = std::clamp(int(0.8 * r), 16, 120);
  s.speed_max = 300.0 + 3.0 * r;
  s.scale_max = 1.0 + 0.008 * r;
}

void Game::_spray_step(double delta) {
  const bool scrubbing = run.carry.dug_this_frame > 0;
  scrub_anim = scrubbing ? 0.15 : std::max(scrub_anim - delta, 0.0);
  spray.emitting = scrubbing;
  run.carry.dug_this_frame = 0;
  // Particles are only ever seen; a replay has no one to show them to.
  if (replaying) return;
  spray.update(delta);
  flakes.update(delta);
}

void Game::_draw_particles(platform::Canvas& c, double px) {
  // In a frame the dots are painted in device pixels, 1:1, as they were made.
  if (px > 0.0) c.reset_transform();
  for (ParticleEmitter* e : {&spray, &flakes}) {
    for (const Particle& p : e->particles) {
      // The look already carries the particle's turn and scale.
      if (const platform::Surface* s = e->look(p, plat.graphics))
        c.draw_sprite(*s, px > 0.0 ? (scene_pos + p.pos) * px : p.pos, 0.0, 1.0, 1.0);
    }
  }
}

// ---- floating texts ----

void Game::_float_text(Vec2 p, const std::string& text, Color col, int size) {
  FloatText ft;
  ft.text = text;
  ft.pos = p - Vec2{60, 20};  // the label's top-left corner
  ft.col = col;
  ft.size = size;
  ft.age = 0.0;
  float_texts.push_back(ft);
}

void Game::_update_float_texts(double delta) {
  for (auto& ft : float_texts) ft.age += delta;
  std::erase_if(float_texts, [](const FloatText& ft) { return ft.age >= FLOAT_LIFE; });
}

void Game::_draw_float_texts(platform::Canvas& c) {
  // A floating text is one of the HUD's labels let loose in the scene: it
  // speaks in the interface's font, not the scene's handwriting.
  const platform::Font label_font = hud ? hud->default_font() : platform::Font{};
  for (const FloatText& ft : float_texts) {
    const double rise = FLOAT_RISE * std::min(ft.age / FLOAT_MOVE_TIME, 1.0);
    const double fade = std::clamp((ft.age - FLOAT_FADE_DELAY) / FLOAT_MOVE_TIME, 0.0, 1.0);
    const double alpha = 1.0 - fade;
    if (alpha <= 0.0) continue;
    // The label's text sits on a baseline 0.9 of its size below its top.
    const Vec2 at = ft.pos + Vec2{0.0, 0.9 * ft.size - rise};
    c.outlined_text(label_font, at, ft.text, -1.0, ft.size, crude::with_alpha(ft.col, alpha),
                    FLOAT_OUTLINE, crude::with_alpha(crude::INK, alpha));
  }
}
