// The snow grid and the seeded generation of each job's mountain: surface,
// depth, cells, rocks, hatch marks, buried items, special-snow patches and
// hazards, plus the small position helpers the rest of the rules use.
#include "sim/grid.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "sim/jobs.h"

namespace game {

namespace {

// Rectangles overlap when their interiors meet; touching edges do not count.
bool overlaps(const Rect& a, const Rect& b) {
  return a.pos.x < b.pos.x + b.size.x && b.pos.x < a.pos.x + a.size.x &&
         a.pos.y < b.pos.y + b.size.y && b.pos.y < a.pos.y + a.size.y;
}

Rect grown(const Rect& r, double by) {
  return Rect{r.pos - Vec2{by, by}, r.size + Vec2{2 * by, 2 * by}};
}

int column_of(double x) {
  return std::clamp(int(x / 4.0), 0, GW - 1);
}

}  // namespace

void _generate(Run& run) {
  const content::JobSpec& job = _job(run);
  // 1. Seeds.
  run.job.grid.rng.seed(run.progress.job_seed);
  run.job.grid.noise.seed(run.progress.job_seed);
  run.job.grid.noise.set_frequency(0.06);
  // 2. Surface.
  run.job.grid.top_y = PLAY_BOTTOM;
  for (int gx = 0; gx < GW; ++gx) {
    const double xf = (gx + 0.5) / GW;
    double h = job.base;
    for (const auto& peak : job.peaks) {
      const double d = (xf - peak.x) / peak.width;
      h = std::max(h, peak.height * std::exp(-d * d) + job.base);
    }
    if (!run.noise_off) h += run.job.grid.noise.get(2.0 * gx) * 0.03;
    const double y =
        std::clamp(PLAY_BOTTOM - h * (PLAY_BOTTOM - PLAY_TOP), PLAY_TOP, PLAY_BOTTOM - 24.0);
    run.job.grid.surface[gx] = float(y);
    if (run.job.grid.surface[gx] < run.job.grid.top_y) {
      run.job.grid.top_y = run.job.grid.surface[gx];
      run.job.grid.peak_x = (gx + 0.5) * CELL;
    }
  }
  // 3. Depth.
  run.job.grid.depth = std::max(int(double(job.depth) * _globe_hard(run)), 1);
  _build_grid(run);
  _place_decorations(run);
  _place_items(run);
  // 9. Special snow and hazards.
  _make_trip_ups(run);
}

// Steps 4 and 5: fill every cell under the surface with full snow.
void _build_grid(Run& run) {
  std::fill(run.job.grid.snow.begin(), run.job.grid.snow.end(), 0);
  std::fill(run.carry.hit_stamp.begin(), run.carry.hit_stamp.end(), -1);
  run.job.grid.mountain.clear();
  for (int gy = 0; (gy + 0.5) * CELL < PLAY_BOTTOM; ++gy) {
    const double cy = (gy + 0.5) * CELL;
    for (int gx = 0; gx < GW; ++gx) {
      if (cy >= run.job.grid.surface[gx]) {
        const int i = gy * GW + gx;
        run.job.grid.snow[i] = run.job.grid.depth;
        run.job.grid.mountain.push_back(i);
      }
    }
  }
  // 5. Totals.
  run.job.grid.snow_left = int64_t(run.job.grid.mountain.size()) * run.job.grid.depth;
  run.job.grid.snow_total = std::max<int64_t>(run.job.grid.snow_left, 1);
}

// Steps 6 and 7: rocks and hatch marks in the rock body.
void _place_decorations(Run& run) {
  run.job.grid.rocks.clear();
  run.job.grid.hatches.clear();
  for (int n = 0; n < 40; ++n) {
    const int gx = int(run.job.grid.rng.below(GW));
    const double r = run.job.grid.rng.uniform(8.0, 24.0);
    const double top = run.job.grid.surface[gx] + r + 10.0;
    if (top < PLAY_BOTTOM - r) {
      const double y = run.job.grid.rng.uniform(top, PLAY_BOTTOM - r);
      const double f = run.job.grid.rng.uniform(0.15, 0.35);
      run.job.grid.rocks.push_back(Rock{Vec2{4.0 * gx, y}, r, f});
    }
  }
  // 7. Hatch marks.
  for (int n = 0; n < 50; ++n) {
    const int gx = int(run.job.grid.rng.below(GW));
    const double y = run.job.grid.rng.uniform(run.job.grid.surface[gx] + 20.0, PLAY_BOTTOM - 10.0);
    if (y < PLAY_BOTTOM - 20.0) {
      const Vec2 p{4.0 * gx, y};
      run.job.grid.hatches.push_back({p, p + Vec2{10, -6}, p + Vec2{20, 0}, p + Vec2{30, -6}});
    }
  }
}

// Step 8: the job's buried items, in table order.
void _place_items(Run& run) {
  run.job.grid.items.clear();
  for (const content::ItemSpec& spec : _job(run).items) {
    const Vec2 size{spec.w * ITEM_SCALE, spec.h * ITEM_SCALE};
    for (int attempt = 0; attempt < 400; ++attempt) {
      const double x = run.job.grid.rng.uniform(24.0, VW - 24.0 - size.x);
      const double y = run.job.grid.rng.uniform(PLAY_TOP, PLAY_BOTTOM - 30.0 - size.y);
      const Rect cand{{x, y}, size};
      if (!_rect_in_mountain(run, cand)) continue;
      bool clash = false;
      for (const auto& it : run.job.grid.items)
        clash = clash || overlaps(cand, grown(it.rect, 30.0));
      if (clash) continue;
      BuriedItem item;
      item.name = std::string(spec.name);
      item.kind = spec.kind;
      item.w = spec.w;
      item.h = spec.h;
      item.color = std::string(spec.color);
      item.bonus = spec.bonus;
      item.msg = std::string(spec.msg);
      item.rect = cand;
      run.job.grid.items.push_back(std::move(item));
      break;
    }
  }
}

void _make_trip_ups(Run& run) {
  platform::Rng trip(uint64_t(run.progress.job_seed ^ 24301u));
  std::fill(run.job.grid.kind.begin(), run.job.grid.kind.end(), SnowKind::PLAIN);
  run.job.grid.patch_log.clear();
  const int j = run.progress.job_idx;
  const int g = std::min(run.career.globe, HARDEST_GLOBE);
  struct PatchRule {
    SnowKind kind;
    int count;
    double rmin, rmax;
  };
  const PatchRule rules[] = {
      {ICE, j + g == 0 ? 0 : 2 + j + 2 * g, 24.0, 48.0},
      {YELLOW, 2 + j + 2 * g, 24.0, 48.0},
      {GOLD, 1 + j / 2, 18.0, 34.0},
  };
  const uint32_t cells = uint32_t(run.job.grid.mountain.size());
  for (const auto& rule : rules) {
    for (int n = 0; n < rule.count; ++n) {
      const int i = run.job.grid.mountain[trip.below(cells)];
      const Vec2 c = game::_cell_pos(i);
      const double rad = trip.uniform(rule.rmin, rule.rmax);
      _patch(run, c, rad, rule.kind);
      run.job.grid.patch_log.push_back(rule.kind);
    }
  }
  run.job.grid.hazards.clear();
  if (j < 1) return;
  const int count = std::min(1 + j / 2 + g, 5);
  for (int n = 0; n < count; ++n) {
    const content::HazardSpec& spec =
        content::HAZARDS[trip.below(uint32_t(std::size(content::HAZARDS)))];
    const Vec2 size{spec.w * ITEM_SCALE, spec.h * ITEM_SCALE};
    for (int attempt = 0; attempt < 300; ++attempt) {
      const double x = trip.uniform(24.0, VW - 24.0 - size.x);
      const double y = trip.uniform(PLAY_TOP, PLAY_BOTTOM - 30.0 - size.y);
      const Rect cand{{x, y}, size};
      if (!_rect_in_mountain(run, cand)) continue;
      bool clash = false;
      for (const auto& it : run.job.grid.items)
        clash = clash || overlaps(cand, grown(it.rect, 40.0));
      for (const auto& hz : run.job.grid.hazards)
        clash = clash || overlaps(cand, grown(hz.rect, 40.0));
      if (clash) continue;
      PlacedHazard h;
      h.kind = spec.kind;
      h.name = std::string(spec.name);
      h.w = spec.w;
      h.h = spec.h;
      h.msg = std::string(spec.msg);
      h.rect = cand;
      run.job.grid.hazards.push_back(std::move(h));
      break;
    }
  }
}

void _patch(Run& run, Vec2 c, double rad, SnowKind k) {
  const int ri = int(std::ceil(rad / 4.0));
  const int cx = int(c.x / 4.0);
  const int cy = int(c.y / 4.0);
  for (int gy = std::max(cy - ri, 0); gy <= std::min(cy + ri, GH - 1); ++gy) {
    for (int gx = std::max(cx - ri, 0); gx <= std::min(cx + ri, GW - 1); ++gx) {
      const double dx = gx - cx;
      const double dy = gy - cy;
      const double d = 4.0 * std::sqrt(dx * dx + dy * dy);
      const double a = std::atan2(dy, dx);
      const int i = gy * GW + gx;
      if (d <= rad * (0.85 + 0.15 * std::sin(5.0 * a + c.x)) && run.job.grid.snow[i] > 0)
        run.job.grid.kind[i] = k;
    }
  }
}

bool _rect_in_mountain(const Run& run, const Rect& r) {
  const double xs[3] = {r.pos.x, r.pos.x + r.size.x * 0.5, r.pos.x + r.size.x};
  for (double x : xs) {
    if (r.pos.y < run.job.grid.surface[column_of(x)] + 16.0) return false;
  }
  return r.pos.y + r.size.y <= PLAY_BOTTOM - 30.0;
}

double _surface_at(const Run& run, double x) {
  return run.job.grid.surface[column_of(x)];
}

Vec2 _cell_pos(int i) {
  return Vec2{(i % GW + 0.5) * CELL, (i / GW + 0.5) * CELL};
}

int _find_cell(Run& run, bool want_snow, std::optional<Vec2> near, double spread, int tries) {
  for (int n = 0; n < tries; ++n) {
    int i = -1;
    if (near) {
      const double dx = run.rand.uniform(-spread, spread);
      const double dy = run.rand.uniform(-spread, spread);
      const Vec2 p = *near + Vec2{dx, dy};
      const int gx = int(p.x / CELL);  // truncated toward zero
      const int gy = int(p.y / CELL);
      if (gx < 0 || gx >= GW || gy < 0 || gy >= GH) continue;
      if (p.y < run.job.grid.surface[gx] || p.y >= PLAY_BOTTOM) continue;
      i = gy * GW + gx;
    } else {
      i = run.job.grid.mountain[run.rand.below(uint32_t(run.job.grid.mountain.size()))];
    }
    if ((run.job.grid.snow[i] > 0) == want_snow) return i;
  }
  return -1;
}

bool _has_snow_neighbor(const Run& run, int i) {
  const int gx = i % GW;
  const int gy = i / GW;
  return (gx > 0 && run.job.grid.snow[i - 1] > 0) ||
         (gx < GW - 1 && run.job.grid.snow[i + 1] > 0) ||
         (gy > 0 && run.job.grid.snow[i - GW] > 0) ||
         (gy < GH - 1 && run.job.grid.snow[i + GW] > 0);
}

}  // namespace game
