// Pictures that hold still between two wobble ticks (a Kyle's head, the tool
// in his hand, Dave, the avalanche ball, a standing speaker's bubble), drawn once per tick into a
// small surface at the frame's device resolution and painted from it in every other frame of the
// tick. The kit still computes the jitter at every tick, so a sprite shows exactly what drawing the
// figure there would.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "platform/core/canvas.h"
#include "platform/core/geom.h"

// What tells two sprites apart: the picture and whatever changes its looks
// within a tick (salt, rank, colour, tool, how far it is turned, the words
// in a bubble).
struct SpriteKey {
  SpriteKey(int figure_, int a_, int b_, int c_, std::string text_ = {})
      : figure(figure_), a(a_), b(b_), c(c_), text(std::move(text_)) {}
  int figure;
  int a;
  int b;
  int c;
  std::string text;
  // Written out: the browser build's C++ library has no <=> for std::string.
  bool operator<(const SpriteKey& o) const {
    return std::tie(figure, a, b, c, text) < std::tie(o.figure, o.a, o.b, o.c, o.text);
  }
};

class SpriteCache {
 public:
  using Draw = std::function<void(platform::Canvas&)>;

  // Paints into `device` (a canvas in device pixels, with no transform) the
  // picture that draw() makes about its origin within `reach` (its own
  // units), turned by `turn` and scaled by `scale` device pixels per unit,
  // with its origin at the device point `at`, snapped to a whole pixel.
  // draw() runs once per key and wobble tick.
  // A still picture (one without wobble) is drawn only once.
  void paint(platform::Canvas& device, platform::Graphics& gfx, const SpriteKey& key,
             platform::Rect reach, double turn, double scale, platform::Vec2 at, const Draw& draw,
             bool still = false);
  // Called once per frame with the wobble ticks so far: at a new tick,
  // forgets the sprites the last tick did not use. (Counted apart from
  // `boil`, which calm motion holds still.) True at a new tick.
  bool next_frame(int64_t tick);
  void clear() { sprites_.clear(); }
  size_t size() const { return sprites_.size(); }

 private:
  struct Sprite {
    std::unique_ptr<platform::Surface> surface;
    platform::Vec2 origin;  // where the figure's origin lies in the surface
    int64_t boil = 0;
    double turn = 0.0;
    double scale = 0.0;
    bool used = false;
  };
  std::map<SpriteKey, Sprite> sprites_;
  int64_t tick_ = -1;  // none yet: the first frame starts a tick
};
