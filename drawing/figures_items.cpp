// The pictures of buried things by kind, and the nine tool icons.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "drawing/figures.h"

namespace crude {

namespace {

// Each picture gets the item's rectangle as P (top-left), its size and C (centre).
struct Frame {
  Vec2 P;
  double w;
  double h;
  Vec2 C;
  // A point given in fractions of the rectangle.
  Vec2 at(double fx, double fy) const { return P + Vec2{fx * w, fy * h}; }
};

using Draw = void (*)(Canvas&, const Frame&, Color, int);

void keys(Canvas& t, const Frame& f, Color col, int salt) {
  const Vec2 P = f.P;
  const double w = f.w, h = f.h;
  rod(t, P + Vec2{0.8 * h, 0.5 * h}, P + Vec2{w - 2.0, 0.5 * h}, 0.22 * h, col, salt);
  rod(t, P + Vec2{w - 8.0, 0.5 * h}, P + Vec2{w - 8.0, 0.85 * h}, 3.0, col, salt + 1);
  blob(t, P + Vec2{0.5 * h, 0.5 * h}, 0.45 * h, col, 3.0, salt);
  t.circle(P + Vec2{0.5 * h, 0.5 * h}, 0.15 * h, INK);
}

void car(Canvas& t, const Frame& f, Color col, int salt) {
  box(t, Rect{f.at(0.2, 0), {0.55 * f.w, 0.45 * f.h}}, darkened(col, 0.1), 4.0, salt);
  box(t, Rect{f.at(0.28, 0.08), {0.38 * f.w, 0.28 * f.h}}, SKY, 3.0, salt + 1);
  box(t, Rect{f.at(0, 0.38), {f.w, 0.42 * f.h}}, col, 4.0, salt + 2);
  blob(t, f.at(0.22, 0.82), 0.17 * f.h, INK, 0.0, salt);
  blob(t, f.at(0.78, 0.82), 0.17 * f.h, INK, 0.0, salt + 1);
  eye(t, f.at(0.92, 0.52), 0.13 * f.h, {1, 0}, salt);
}

void rover(Canvas& t, const Frame& f, Color col, int salt) {
  box(t, Rect{f.at(0, 0.3), {f.w, 0.35 * f.h}}, col, 4.0, salt);
  for (int k = 0; k < 3; ++k) {
    blob(t, f.at(0.15 + 0.35 * k, 0.82), 0.16 * f.h, DARK, 3.0, salt + k);
  }
  rod(t, f.at(0.7, 0.3), f.at(0.7, 0), 3.0, GREY, salt);
  eyes(t, f.at(0.7, 0.05), 12.0, 6.0, salt);
}

void hotdog(Canvas& t, const Frame& f, Color col, int salt) {
  const Vec2 C = f.C;
  oval(t, C, 0.5 * f.w, 0.5 * f.h, rgb_hex(0xf0c27a), 3.0, salt);
  oval(t, C, 0.45 * f.w, 0.25 * f.h, col, 3.0, salt + 1);
  line(t,
       {C + Vec2{-0.3 * f.w, 0}, C + Vec2{-0.1 * f.w, -3}, C + Vec2{0.1 * f.w, 3},
        C + Vec2{0.3 * f.w, 0}},
       3.0, YELLOW, salt);
}

void gnome(Canvas& t, const Frame& f, Color col, int salt) {
  tri(t, f.at(0.1, 0.45), f.at(0.5, 0), f.at(0.9, 0.45), col, 3.0, salt);
  blob(t, f.at(0.5, 0.55), 0.28 * f.w, SKIN, 3.0, salt + 1);
  tri(t, f.at(0.2, 0.65), f.at(0.5, 1), f.at(0.8, 0.65), WHITE, 3.0, salt + 2);
  eyes(t, f.at(0.5, 0.52), 0.3 * f.w, 0.12 * f.w, salt);
}

void deer(Canvas& t, const Frame& f, Color col, int salt) {
  const Vec2 C = f.C;
  const double w = f.w, h = f.h;
  oval(t, C + Vec2{0, 0.15 * h}, 0.42 * w, 0.25 * h, col, 3.0, salt);
  for (int k = 0; k < 4; ++k) {
    const double x = -0.3 * w + 0.2 * k * w;
    rod(t, C + Vec2{x, 0.3 * h}, C + Vec2{x, 0.5 * h}, 3.0, col, salt + k);
  }
  blob(t, C + Vec2{0.35 * w, -0.2 * h}, 0.2 * h, col, 3.0, salt + 5);
  line(t, {C + Vec2{0.3 * w, -0.35 * h}, C + Vec2{0.2 * w, -0.5 * h}, C + Vec2{0.1 * w, -0.48 * h}},
       3.0, INK, salt);
  eye(t, C + Vec2{0.38 * w, -0.24 * h}, 6.0, {-1, 0}, salt);
}

void snowman(Canvas& t, const Frame& f, Color, int salt) {
  const Vec2 C = f.C;
  const double w = f.w, h = f.h;
  blob(t, C + Vec2{0, 0.22 * h}, 0.45 * w, WHITE, 3.0, salt);
  blob(t, C - Vec2{0, 0.25 * h}, 0.32 * w, WHITE, 3.0, salt + 1);
  eyes(t, C - Vec2{0, 0.3 * h}, 0.28 * w, 4.0, salt);
  tri(t, C - Vec2{0, 0.24 * h}, C + Vec2{0.3 * w, -0.2 * h}, C - Vec2{0, 0.17 * h}, ORANGE, 2.0,
      salt);
}

void mailbox(Canvas& t, const Frame& f, Color col, int salt) {
  rod(t, f.C, f.C + Vec2{0, 0.5 * f.h}, 5.0, BROWN, salt);
  box(t, Rect{f.P, {f.w, 0.5 * f.h}}, col, 3.0, salt);
  rod(t, f.P + Vec2{f.w, 0.1 * f.h}, f.P + Vec2{f.w + 6.0, 0.1 * f.h}, 3.0, RED, salt);
}

void lift(Canvas& t, const Frame& f, Color col, int salt) {
  line(t, {f.P + Vec2{-20, 0}, f.P + Vec2{f.w + 20.0, 0}}, 3.0, INK, salt);
  rod(t, f.C + Vec2{0, -0.5 * f.h}, f.C, 3.0, DARK, salt);
  box(t, Rect{f.at(0, 0.45), {f.w, 0.2 * f.h}}, col, 3.0, salt);
  for (int k = 0; k < 3; ++k) {
    blob(t, f.at(0.2 + 0.3 * k, 0.35), 8.0, SKIN, 3.0, salt + k);
  }
}

void tub(Canvas& t, const Frame& f, Color col, int salt) {
  box(t, Rect{f.at(0, 0.3), {f.w, 0.7 * f.h}}, col, 4.0, salt);
  for (int k = 0; k < 3; ++k) {
    line(t, {f.at(0.25 + 0.25 * k, 0.25), f.at(0.2 + 0.25 * k, 0)}, 3.0, WHITE, salt + k);
  }
}

void router(Canvas& t, const Frame& f, Color col, int salt) {
  box(t, Rect{f.at(0, 0.4), {f.w, 0.6 * f.h}}, col, 3.0, salt);
  rod(t, f.at(0.2, 0.4), f.at(0.1, 0), 2.0, GREY, salt);
  rod(t, f.at(0.8, 0.4), f.at(0.9, 0), 2.0, GREY, salt + 1);
  t.circle(f.at(0.3, 0.7), 3.0, GREEN);
  t.circle(f.at(0.5, 0.7), 3.0, GREEN);
}

void dentures(Canvas& t, const Frame& f, Color col, int salt) {
  oval(t, f.C, 0.5 * f.w, 0.5 * f.h, PINK, 4.0, salt);
  box(t, Rect{f.at(0.12, 0.3), {0.76 * f.w, 0.4 * f.h}}, col, 3.0, salt + 1);
  for (int j = 1; j <= 4; ++j) {
    const double x = f.P.x + f.w * (0.12 + 0.19 * j);
    line(t, {Vec2{x, f.P.y + 0.3 * f.h}, Vec2{x, f.P.y + 0.7 * f.h}}, 2.0, INK, salt + 1 + j);
  }
}

void frisbee(Canvas& t, const Frame& f, Color col, int salt) {
  oval(t, f.C, 0.5 * f.w, 0.5 * f.h, col, 4.0, salt);
  oval(t, f.C - Vec2{0, 0.08 * f.h}, 0.28 * f.w, 0.22 * f.h, lightened(col, 0.3), 2.0, salt + 1);
}

void present(Canvas& t, const Frame& f, Color col, int salt) {
  box(t, Rect{f.at(0, 0.3), {f.w, 0.7 * f.h}}, col, 4.0, salt);
  box(t, Rect{f.at(0.4, 0.3), {0.2 * f.w, 0.7 * f.h}}, YELLOW, 2.0, salt + 1);
  oval(t, f.at(0.32, 0.22), 0.18 * f.w, 0.12 * f.h, YELLOW, 3.0, salt + 2);
  oval(t, f.at(0.68, 0.22), 0.18 * f.w, 0.12 * f.h, YELLOW, 3.0, salt + 3);
}

void phone(Canvas& t, const Frame& f, Color col, int salt) {
  box(t, Rect{f.P, {f.w, f.h}}, col, 4.0, salt);
  box(t, Rect{f.at(0.15, 0.12), {0.7 * f.w, 0.66 * f.h}}, SKY, 2.0, salt + 1);
  eyes(t, f.at(0.5, 0.4), 0.16 * f.w, 0.12 * f.w, salt);
  t.circle(f.at(0.5, 0.88), 0.08 * f.w, WHITE);
}

void hydrant(Canvas& t, const Frame& f, Color, int salt) {
  box(t, Rect{f.at(0.25, 0.25), {0.5 * f.w, 0.75 * f.h}}, RED, 4.0, salt);
  blob(t, f.at(0.5, 0.25), 0.28 * f.w, RED, 4.0, salt + 1);
  box(t, Rect{f.at(0, 0.45), {f.w, 0.16 * f.h}}, darkened(RED, 0.2), 3.0, salt + 2);
  eyes(t, f.at(0.5, 0.7), 0.12 * f.w, 0.09 * f.w, salt);
}

void bowling(Canvas& t, const Frame& f, Color, int salt) {
  blob(t, f.C, 0.5 * std::min(f.w, f.h), PURPLE, 4.0, salt);
  const double cs = std::cos(0.3), sn = std::sin(0.3);
  for (int k = 0; k < 3; ++k) {
    const double x = -6.0 + 7.0 * k, y = -8.0 + 5.0 * (k % 2);
    t.circle(f.C + Vec2{x * cs - y * sn, x * sn + y * cs}, 3.5, INK);
  }
}

void goldshovel(Canvas& t, const Frame& f, Color, int salt) {
  rod(t, f.at(0.15, 0.1), f.at(0.6, 0.6), 8.0, YELLOW, salt);
  shape(t, {f.at(0.5, 0.55), f.at(0.75, 0.45), f.at(1, 0.85), f.at(0.7, 1)}, YELLOW, 4.0, 1.0,
        salt + 1);
  // The sparkle steps round by 0.4 rad at every wobble tick.
  for (int k = 0; k < 4; ++k) {
    const double a = 2.0 * std::numbers::pi * k / 4.0 + 0.4 * double(boil);
    const Vec2 d{std::cos(a), std::sin(a)};
    line(t, {f.C + d * (0.55 * f.w), f.C + d * (0.75 * f.w)}, 3.0, YELLOW, salt + 2 + k);
  }
}

void yeti(Canvas& t, const Frame& f, Color col, int salt) {
  const Vec2 C = f.C;
  const double w = f.w, h = f.h;
  blob(t, C + Vec2{0, 0.1 * h}, 0.48 * w, col, 4.0, salt);
  eyes(t, C - Vec2{0, 0.08 * h}, 0.3 * w, 0.11 * w, salt);
  mouth(t, C + Vec2{0, 0.15 * h}, 0.3 * w, 0.06 * h, salt);
  line(t, {C + Vec2{-0.2 * w, -0.35 * h}, C + Vec2{-0.1 * w, -0.45 * h}, C + Vec2{0, -0.38 * h}},
       3.0, INK, salt);
}

void person(Canvas& t, const Frame& f, Color col, int salt) {
  const Vec2 C = f.C;
  const double w = f.w, h = f.h;
  rod(t, C + Vec2{-0.15 * w, 0.25 * h}, C + Vec2{-0.2 * w, 0.5 * h}, 4.0, INK, salt);
  rod(t, C + Vec2{0.15 * w, 0.25 * h}, C + Vec2{0.2 * w, 0.5 * h}, 4.0, INK, salt + 1);
  oval(t, C + Vec2{0, 0.08 * h}, 0.38 * w, 0.24 * h, col, 3.0, salt);
  blob(t, C - Vec2{0, 0.28 * h}, 0.3 * w, SKIN, 3.0, salt + 2);
  eyes(t, C - Vec2{0, 0.3 * h}, 0.28 * w, 0.1 * w, salt);
  mouth(t, C - Vec2{0, 0.17 * h}, 0.2 * w, 0.03 * h, salt);
}

struct KindArt {
  std::string_view kind;
  Draw draw;
};

constexpr KindArt ART[] = {
    {"keys", keys},       {"car", car},         {"rover", rover},
    {"hotdog", hotdog},   {"gnome", gnome},     {"deer", deer},
    {"snowman", snowman}, {"mailbox", mailbox}, {"lift", lift},
    {"tub", tub},         {"router", router},   {"dentures", dentures},
    {"frisbee", frisbee}, {"present", present}, {"phone", phone},
    {"hydrant", hydrant}, {"bowling", bowling}, {"goldshovel", goldshovel},
    {"yeti", yeti},
};

}  // namespace

void item(Canvas& target, std::string_view kind, Rect rect, Color col, int salt) {
  const Frame f{rect.pos, rect.size.x, rect.size.y, rect.center()};
  Draw draw = person;
  for (const KindArt& a : ART) {
    if (a.kind == kind) {
      draw = a.draw;
      break;
    }
  }
  draw(target, f, col, salt);
}

void tool(Canvas& target, int index) {
  switch (index) {
    case 0:  // Teaspoon
      rod(target, {6, -6}, {50, -50}, 5.0, GREY, 70);
      oval(target, {0, 0}, 12.0, 8.0, GREY, 3.0, 71);
      break;
    case 1:  // Garden Trowel
      rod(target, {14, -14}, {52, -52}, 8.0, BROWN, 72);
      tri(target, {-8, 8}, {22, -8}, {8, -22}, GREY, 3.0, 73);
      break;
    case 2:  // Actual Snow Shovel
      rod(target, {14, -14}, {90, -90}, 7.0, BROWN, 74);
      box(target, Rect{{80, -100}, {22, 14}}, BROWN, 3.0, 75);
      box(target, Rect{{-22, -16}, {40, 32}}, GREY, 4.0, 76);
      break;
    case 3:  // Leaf Blower
      rod(target, {4, -4}, {46, -46}, 12.0, DARK, 77);
      box(target, Rect{{38, -78}, {48, 40}}, ORANGE, 4.0, 78);
      for (int k = 0; k < 3; ++k) {
        line(target, {Vec2{-10.0 - 6.0 * k, 6.0 + 8.0 * k}, Vec2{-30.0 - 6.0 * k, 16.0 + 8.0 * k}},
             3.0, INK, 79 + k);
      }
      break;
    case 4:  // Grandma's Hair Dryer
      rod(target, {30, -30}, {40, 10}, 10.0, PINK, 82);
      blob(target, {32, -36}, 22.0, PINK, 4.0, 83);
      rod(target, {10, -16}, {0, 0}, 12.0, PINK, 84);
      blob(target, {38, -40}, 6.0, WHITE, 2.0, 85);
      break;
    case 5:  // Snowplow
      box(target, Rect{{10, -70}, {90, 50}}, YELLOW, 4.0, 86);
      box(target, Rect{{40, -100}, {48, 34}}, SKY, 4.0, 87);
      blob(target, {30, -18}, 14.0, INK, 0.0, 88);
      blob(target, {84, -18}, 14.0, INK, 0.0, 89);
      box(target, Rect{{-24, -64}, {24, 60}}, GREY, 4.0, 90);
      break;
    case 6:  // Flamethrower
      blob(target, {-14, 8}, 20.0, ORANGE, 3.0, 91);
      blob(target, {-6, 2}, 11.0, YELLOW, 0.0, 92);
      rod(target, {14, -14}, {60, -60}, 10.0, DARK, 93);
      oval(target, {76, -54}, 18.0, 30.0, RED, 4.0, 94);
      break;
    case 7:  // Hired Dragon
      blob(target, {-20, 10}, 26.0, ORANGE, 3.0, 95);
      blob(target, {-10, 4}, 14.0, YELLOW, 0.0, 96);
      oval(target, {50, -40}, 52.0, 36.0, GREEN, 4.0, 97);
      tri(target, {60, -74}, {76, -110}, {84, -70}, GREEN, 4.0, 98);
      eye(target, {62, -52}, 14.0, {-1, 0.5}, 99);
      target.circle({12, -30}, 4.0, INK);
      break;
    default:  // The Sun, also for any index past the end
      blob(target, {30, -30}, 56.0, YELLOW, 4.0, 100);
      box(target, Rect{{-6, -48}, {32, 20}}, INK, 0.0, 101);
      box(target, Rect{{34, -48}, {32, 20}}, INK, 0.0, 102);
      mouth(target, {30, -8}, 40.0, 10.0, 103);
      break;
  }
}

Rect item_reach(Rect rect) {
  const double grow = 0.8 * std::max(rect.size.x, rect.size.y) + 6.0;
  return Rect{rect.pos - Vec2{grow, grow}, rect.size + Vec2{2 * grow, 2 * grow}};
}

Rect tool_reach(int index) {
  // Measured over many ticks, with a few pixels to spare.
  static constexpr Rect REACH[9] = {
      {{-19, -61}, {80, 75}},   {{-15, -64}, {79, 79}},    {{-30, -107}, {139, 131}},
      {{-49, -86}, {143, 125}}, {{-14, -66}, {76, 89}},    {{-32, -108}, {140, 112}},
      {{-41, -91}, {142, 126}}, {{-53, -118}, {163, 161}}, {{-34, -94}, {128, 128}},
  };
  return REACH[index >= 0 && index < 8 ? index : 8];
}

}  // namespace crude
