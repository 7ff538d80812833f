// The primitives of the hand-drawn kit. Every jitter is recomputed from
// (vertex index, salt, boil) at each call, so nothing here is cached; point
// lists live on the stack unless a caller hands in an unusually long outline.
#include "drawing/crude.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace crude {

namespace {

// Room for any figure's outline plus its closing point without touching the
// heap; mountain ridges and other long outlines fall back to a vector.
class Scratch {
 public:
  explicit Scratch(size_t n) {
    if (n > local_.size()) {
      heap_.resize(n);
      data_ = heap_.data();
    } else {
      data_ = local_.data();
    }
  }
  Vec2* data() { return data_; }

 private:
  std::array<Vec2, 64> local_;
  std::vector<Vec2> heap_;
  Vec2* data_;
};

}  // namespace

double rnd(int64_t i, int64_t salt) {
  const int64_t seed = boil * 31 + salt;
  const double x = std::sin(double(i) * 12.9898 + double(seed) * 78.233) * 43758.5453;
  return x - std::floor(x);
}

void wob_into(std::span<const Vec2> points, double amp, int salt, Vec2* out) {
  const double k2 = 2.0 * amp;
  for (size_t k = 0; k < points.size(); ++k) {
    const int64_t i = int64_t(k);
    out[k] = points[k] + Vec2{rnd(i, salt) - 0.5, rnd(i + 101, salt) - 0.5} * k2;
  }
}

std::vector<Vec2> wob(std::span<const Vec2> points, double amp, int salt) {
  std::vector<Vec2> out(points.size());
  wob_into(points, amp, salt, out.data());
  return out;
}

void shape(Canvas& target, std::span<const Vec2> points, Color fill, double line, double amp,
           int salt) {
  const size_t n = points.size();
  const bool do_fill = fill.a > 0.0;
  const bool do_line = line > 0.0;
  if (n == 0 || (!do_fill && !do_line)) return;
  Scratch buf(n + 1);
  Vec2* w = buf.data();
  wob_into(points, amp, salt, w);
  if (do_fill) target.polygon({w, n}, fill);
  if (do_line) {
    // Closing on the first wobbled corner keeps the outline on the fill's edge.
    w[n] = w[0];
    target.polyline({w, n + 1}, INK, line);
  }
}

void shape(Canvas& target, std::initializer_list<Vec2> points, Color fill, double line, double amp,
           int salt) {
  shape(target, std::span<const Vec2>(points.begin(), points.size()), fill, line, amp, salt);
}

RingPoints ring(Vec2 c, double rx, double ry) {
  double v = (rx + ry) * 0.35;
  if (!(v >= 8.0)) v = 8.0;  // also catches NaN
  if (v > 28.0) v = 28.0;
  RingPoints out;
  out.n = int(v);
  const double step = 2.0 * std::numbers::pi / double(out.n);
  for (int k = 0; k < out.n; ++k) {
    const double a = step * double(k);
    out.pts[size_t(k)] = c + Vec2{std::cos(a) * rx, std::sin(a) * ry};
  }
  return out;
}

void blob(Canvas& target, Vec2 centre, double r, Color fill, double line, int salt) {
  shape(target, ring(centre, r, r), fill, line, std::min(1.6, 0.07 * r), salt);
}

void oval(Canvas& target, Vec2 centre, double rx, double ry, Color fill, double line, int salt) {
  shape(target, ring(centre, rx, ry), fill, line, std::min(1.6, 0.07 * std::min(rx, ry)), salt);
}

void box(Canvas& target, Rect rect, Color fill, double line, int salt) {
  const Vec2 p = rect.pos;
  const Vec2 e = rect.end();
  const Vec2 m = rect.center();
  // Edge midpoints let the long sides bend, not just the corners move.
  const std::array<Vec2, 8> pts{p, Vec2{m.x, p.y}, Vec2{e.x, p.y}, Vec2{e.x, m.y},
                                e, Vec2{m.x, e.y}, Vec2{p.x, e.y}, Vec2{p.x, m.y}};
  const double amp = std::min(1.6, 0.06 * std::min(rect.size.x, rect.size.y));
  shape(target, pts, fill, line, amp, salt);
}

void tri(Canvas& target, Vec2 a, Vec2 b, Vec2 c, Color fill, double line, int salt) {
  const std::array<Vec2, 3> pts{a, b, c};
  shape(target, pts, fill, line, 1.2, salt);
}

void line(Canvas& target, std::span<const Vec2> points, double width, Color col, int salt) {
  const size_t n = points.size();
  if (n == 0) return;
  Scratch buf(n);
  wob_into(points, 1.2, salt, buf.data());
  target.polyline({buf.data(), n}, col, width);
}

void line(Canvas& target, std::initializer_list<Vec2> points, double width, Color col, int salt) {
  line(target, std::span<const Vec2>(points.begin(), points.size()), width, col, salt);
}

void rod(Canvas& target, Vec2 a, Vec2 b, double width, Color col, int salt) {
  const std::array<Vec2, 2> ends{a, b};
  std::array<Vec2, 2> p;
  wob_into(ends, 1.0, salt, p.data());
  const double outer = width + 6.0;
  target.segment(p[0], p[1], INK, outer);
  target.circle(p[0], outer * 0.5, INK);
  target.circle(p[1], outer * 0.5, INK);
  target.segment(p[0], p[1], col, width);
  target.circle(p[0], width * 0.5, col);
  target.circle(p[1], width * 0.5, col);
}

void eye(Canvas& target, Vec2 centre, double r, Vec2 look, int salt) {
  blob(target, centre, r, WHITE, std::max(2.0, 0.25 * r), salt);
  const double b = double(boil);
  const double s = double(salt);
  Vec2 d = Vec2{std::sin(0.9 * b + s), std::cos(0.7 * b + 2.0 * s)} * 0.3 + look * 0.5;
  // 0.55 r of drift plus a 0.45 r pupil never crosses the eyeball's edge.
  const double len = d.length();
  if (len > 0.55) d = d * (0.55 / len);
  target.circle(centre + d * r, 0.45 * r, INK);
}

void eyes(Canvas& target, Vec2 centre, double gap, double r, int salt) {
  eye(target, centre - Vec2{gap * 0.5, 0.0}, r, {0, 0}, salt);
  eye(target, centre + Vec2{gap * 0.5, 0.0}, r, {0, 0}, salt + 1);
}

void mouth(Canvas& target, Vec2 centre, double w, double curve, int salt) {
  std::array<Vec2, 7> pts;
  for (int k = 0; k < 7; ++k) {
    const double t = double(k) / 6.0;
    pts[size_t(k)] = centre + Vec2{(t - 0.5) * w, std::sin(std::numbers::pi * t) * curve};
  }
  line(target, pts, 3.5, INK, salt);
}

void text(Canvas& target, const Font& font, Vec2 pos, std::string_view s, int size, Color col,
          double width) {
  target.outlined_text(font, pos, s, width > 0.0 ? width : -1.0, size, col, 7.0, INK);
}

}  // namespace crude
