// The sprite cache: a surface per key, repainted when the wobble ticks.
#include "game/sprites.h"

#include <algorithm>
#include <cmath>

#include "drawing/crude.h"

void SpriteCache::paint(platform::Canvas& device, platform::Graphics& gfx, const SpriteKey& key,
                        platform::Rect reach, double turn, double scale, platform::Vec2 at,
                        const Draw& draw, bool still) {
  Sprite& s = sprites_[key];
  s.used = true;
  if (!s.surface || (!still && s.boil != crude::boil) || s.turn != turn || s.scale != scale) {
    // The reach's corners, turned and scaled, bound the picture on the device.
    const double c = std::cos(turn) * scale, n = std::sin(turn) * scale;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const platform::Vec2 p :
         {reach.pos, reach.end(), platform::Vec2{reach.pos.x, reach.end().y},
          platform::Vec2{reach.end().x, reach.pos.y}}) {
      const double x = c * p.x - n * p.y, y = n * p.x + c * p.y;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    const platform::Vec2 origin{std::ceil(-x0) + 1.0, std::ceil(-y0) + 1.0};
    const int w = int(origin.x + std::ceil(x1)) + 1, h = int(origin.y + std::ceil(y1)) + 1;
    if (s.surface && s.surface->width() >= w && s.surface->height() >= h &&
        s.surface->width() <= 2 * w && s.surface->height() <= 2 * h) {
      s.surface->clear();
    } else {
      s.surface = gfx.make_surface(w, h);
    }
    if (!s.surface) {
      sprites_.erase(key);
      // No surface to keep it in: drawn where it stands.
      device.set_transform(at, turn, {scale, scale});
      draw(device);
      device.reset_transform();
      return;
    }
    // Made on a drawing thread where there are any: a frame asks for each
    // tick's new pictures before it paints them (see Game::render).
    s.surface->draw_ahead([&](platform::Canvas& c2) {
      c2.set_transform(origin, turn, {scale, scale});
      draw(c2);
      c2.reset_transform();
    });
    s.origin = origin;
    s.boil = crude::boil;
    s.turn = turn;
    s.scale = scale;
  }
  device.draw_surface(*s.surface, {std::round(at.x) - s.origin.x, std::round(at.y) - s.origin.y},
                      {1, 1}, platform::Filter::Nearest, 1.0);
}

bool SpriteCache::next_frame(int64_t tick) {
  if (tick == tick_) return false;
  tick_ = tick;
  std::erase_if(sprites_, [](const auto& kv) { return !kv.second.used; });
  for (auto& [key, s] : sprites_) s.used = false;
  return true;
}
