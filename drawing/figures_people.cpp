// The Kyles at their five ranks, and Dave's head on the phone.
#include <cmath>

#include "drawing/figures.h"

namespace crude {

void kyle(Canvas& target, Vec2 p, Color cap, double phase, bool walking, int tool_index, int salt,
          int rank) {
  if (rank >= 4) {
    // Kylezilla is drawn half again as large about his feet, widths included,
    // and is far too big to hold a tool.
    target.set_transform(p, 0.0, {1.5, 1.5});
    _kyle_body(target, {0, 0}, cap, phase, walking, -1, salt, rank);
    target.reset_transform();
    return;
  }
  _kyle_body(target, p, cap, phase, walking, tool_index, salt, rank);
}

KylePose kyle_pose(Vec2 p, double phase, bool walking) {
  KylePose k;
  k.swing = walking ? 9.0 * std::sin(phase) : 0.0;
  k.bob = walking ? 0.0 : 6.0 * std::fabs(std::sin(1.5 * phase));
  k.hip = p + Vec2{0.0, -22.0 + 0.3 * k.bob};
  k.neck = p + Vec2{0.0, -42.0 + 0.3 * k.bob};
  k.head = k.neck + Vec2{0, -11};
  k.hand = k.neck + Vec2{16.0, 10.0 + k.bob};
  return k;
}

double kyle_tool_turn(const KylePose& k) {
  return -0.4 - 0.03 * k.bob;
}

void kyle_back(Canvas& target, Vec2 neck, int salt, int rank) {
  const Vec2 hip = neck + Vec2{0, 20};
  const Color zilla = darkened(GREEN, 0.2);
  if (rank == 3) {
    tri(target, neck + Vec2{-3, 2}, neck + Vec2{5, 2}, hip + Vec2{-16, 14}, RED, 3.0, salt + 20);
  }
  if (rank >= 4) {
    for (int k = 0; k < 3; ++k) {
      const Vec2 b = neck + (hip - neck) * (double(k) / 2.0) + Vec2{-3, 0};
      tri(target, b + Vec2{0, -5}, b + Vec2{0, 5}, b + Vec2{-11, 0}, zilla, 2.0, salt + 21 + k);
    }
    line(target, {hip, hip + Vec2{-14, 8}, hip + Vec2{-24, 4}}, 6.0, zilla, salt + 25);
  }
}

void kyle_limbs(Canvas& target, Vec2 p, const KylePose& k, int salt) {
  line(target, {k.hip, p + Vec2{-7.0 + k.swing, 0.0}}, 4.0, INK, salt);
  line(target, {k.hip, p + Vec2{7.0 - k.swing, 0.0}}, 4.0, INK, salt + 1);
  line(target, {k.neck, k.hip}, 4.0, INK, salt + 2);
  line(target, {k.neck + Vec2{0, 4}, k.hand}, 4.0, INK, salt + 3);
  line(target, {k.neck + Vec2{0, 4}, k.neck + Vec2{-12.0, 14.0 - 0.5 * k.swing}}, 4.0, INK,
       salt + 4);
}

void kyle_head(Canvas& target, Vec2 head, Color cap, int salt, int rank) {
  blob(target, head, 11.0, rank >= 4 ? GREEN : SKIN, 3.0, salt + 5);

  switch (rank) {
    case 0:  // cap with a peak
      shape(target,
            {head + Vec2{-11, -2}, head + Vec2{-9, -10}, head + Vec2{0, -13}, head + Vec2{9, -10},
             head + Vec2{11, -2}},
            cap, 3.0, 0.6, salt + 6);
      rod(target, head + Vec2{6, -2}, head + Vec2{18, -1}, 3.0, cap, salt + 7);
      break;
    case 1:  // beanie with a pompom
      shape(target,
            {head + Vec2{-12, -1}, head + Vec2{-9, -12}, head + Vec2{0, -15}, head + Vec2{9, -12},
             head + Vec2{12, -1}},
            cap, 3.0, 0.6, salt + 6);
      blob(target, head + Vec2{0, -17}, 5.0, WHITE, 2.0, salt + 7);
      break;
    case 2:  // helmet, visor and plume
      box(target, Rect{head + Vec2{-12, -14}, {24, 22}}, GREY, 3.0, salt + 6);
      line(target, {head + Vec2{-8, -2}, head + Vec2{8, -2}}, 3.0, INK, salt + 7);
      tri(target, head + Vec2{-2, -14}, head + Vec2{4, -14}, head + Vec2{10, -28}, RED, 2.0,
          salt + 8);
      break;
    case 3:  // crown
      shape(target,
            {head + Vec2{-11, -6}, head + Vec2{-11, -18}, head + Vec2{-5, -11}, head + Vec2{0, -20},
             head + Vec2{5, -11}, head + Vec2{11, -18}, head + Vec2{11, -6}},
            YELLOW, 3.0, 0.6, salt + 6);
      break;
    default:
      if (rank >= 4) {  // horns
        tri(target, head + Vec2{-9, -6}, head + Vec2{-4, -8}, head + Vec2{-10, -18}, WHITE, 2.0,
            salt + 6);
        tri(target, head + Vec2{4, -8}, head + Vec2{9, -6}, head + Vec2{10, -18}, WHITE, 2.0,
            salt + 7);
      }
      break;
  }

  // Sir Kyle's helmet hides his eyes.
  if (rank != 2) eyes(target, head + Vec2{1, 1}, 9.0, 3.6, salt);
}

Rect kyle_head_reach(int rank) {
  // The plume of Sir Kyle's helmet reaches highest, the peak of the first
  // cap furthest to the right.
  return rank == 2 ? Rect{{-20, -36}, {40, 54}} : Rect{{-20, -30}, {46, 48}};
}

Rect kyle_back_reach(int rank) {
  return rank >= 4 ? Rect{{-34, -10}, {48, 50}} : Rect{{-26, -6}, {38, 46}};
}

void _kyle_body(Canvas& target, Vec2 p, Color cap, double phase, bool walking, int tool_index,
                int salt, int rank) {
  const KylePose k = kyle_pose(p, phase, walking);
  kyle_back(target, k.neck, salt, rank);
  kyle_limbs(target, p, k, salt);
  kyle_head(target, k.head, cap, salt, rank);
  if (!walking && tool_index >= 0) {
    target.set_transform(k.hand, kyle_tool_turn(k), {0.4, 0.4});
    tool(target, tool_index);
    target.reset_transform();
  }
}

void dave_head(Canvas& target, Vec2 c, double r, bool talking) {
  box(target, Rect{c + Vec2{0.7, -0.35} * r, Vec2{0.32, 0.75} * r}, DARK, 3.0, 703);
  blob(target, c, r, SKIN, 4.0, 700);
  line(target,
       {c + Vec2{-0.85, -0.45} * r, c + Vec2{-0.45, -0.98} * r, c + Vec2{0.0, -0.62} * r,
        c + Vec2{0.45, -0.98} * r, c + Vec2{0.85, -0.45} * r},
       6.0, BROWN, 701);
  eyes(target, c + Vec2{0.0, -0.12 * r}, 0.72 * r, 0.24 * r, 702);
  if (talking && (boil & 1) == 0) {
    oval(target, c + Vec2{0.0, 0.45 * r}, 0.24 * r, 0.2 * r, INK, 0.0, 704);
  } else {
    mouth(target, c + Vec2{0.0, 0.42 * r}, 0.5 * r, 0.08 * r, 705);
  }
  rod(target, c + Vec2{1.05, 0.45} * r, c + Vec2{0.9, 0.1} * r, 7.0, SKIN, 706);
}

}  // namespace crude
