// What the rules ask of the world, and what they are told of it. The rules never
// call the shell: a sound, a buzz, a toast, a shake, a floating text, a redrawn
// background, a save, a line of the self-test, the snow cells to repaint go into a
// queue, which the shell drains after each step and each input, in order.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/geom.h"
#include "platform/core/random.h"

namespace game {

// What a floating text tells: money or luck gained, or lost.
enum class Tone : uint8_t { Gain, Loss };

struct Effect {
  enum class Kind : uint8_t {
    Sound,         // text: the sound's name
    Buzz,          // amount: milliseconds
    Toast,         // text
    ToastNow,      // text, in place of whatever toast is up, at the next frame
    Shake,         // amount: seconds of screen shake, as of now
    ShakeAtLeast,  // amount: ... unless more is under way
    FloatText,     // text rising from pos, in tone, size
    Redraw,        // the background picture shows the run anew
    ToolFx,        // the tool's particles and sounds follow the tool in effect
    Flakes,        // amount: the falling snow's speed, 0 for none (at the speed it had)
    Spray,         // the spray of snow flies from pos
    Save,          // the game is worth saving now
    CallRings,     // the phone rings: the call panel shows
    CallEnds,      // ... and goes
    Print,         // text: a line of the self-test's log
  };
  Kind kind = Kind::Sound;
  std::string text;
  double amount = 0.0;
  platform::Vec2 pos;
  Tone tone = Tone::Gain;
  int size = 0;
};

struct Effects {
  std::vector<Effect> queue;
  // Snow cells whose look may have changed, in the order they changed; with AROUND
  // set, a cell that gained or lost its last snow, whose neighbours' edges change too.
  std::vector<uint32_t> cells;
  static constexpr uint32_t AROUND = 1u << 31;

  void sound(std::string_view name) { push(Effect::Kind::Sound, std::string(name)); }
  void buzz(int ms) { push(Effect::Kind::Buzz, {}, ms); }
  void toast(std::string text) { push(Effect::Kind::Toast, std::move(text)); }
  void toast_now(std::string text) { push(Effect::Kind::ToastNow, std::move(text)); }
  void shake(double s) { push(Effect::Kind::Shake, {}, s); }
  void shake_at_least(double s) { push(Effect::Kind::ShakeAtLeast, {}, s); }
  void float_text(platform::Vec2 p, std::string text, Tone tone, int size = 34) {
    queue.push_back({Effect::Kind::FloatText, std::move(text), 0.0, p, tone, size});
  }
  void redraw() { push(Effect::Kind::Redraw); }
  void tool_fx() { push(Effect::Kind::ToolFx); }
  void flakes(double speed) { push(Effect::Kind::Flakes, {}, speed); }
  void spray(platform::Vec2 p) {
    queue.push_back({Effect::Kind::Spray, {}, 0.0, p, Tone::Gain, 0});
  }
  void save() { push(Effect::Kind::Save); }
  void call_rings() { push(Effect::Kind::CallRings); }
  void call_ends() { push(Effect::Kind::CallEnds); }
  void print(std::string line) { push(Effect::Kind::Print, std::move(line)); }
  void paint(int i) { cells.push_back(uint32_t(i)); }
  void paint_around(int i) { cells.push_back(uint32_t(i) | AROUND); }

 private:
  void push(Effect::Kind k, std::string text = {}, double amount = 0.0) {
    queue.push_back({k, std::move(text), amount, {}, Tone::Gain, 0});
  }
};

// What the rules see of the world besides the run, and where their effects go.
struct World {
  Effects fx;
  platform::Rng fx_rand;             // draws that only change what is shown or said, never the run
  std::set<std::string> quirk_told;  // the tool quirks already told of
  // The platform's frame counter: every dig within one frame sees the same number.
  const uint64_t* frames = nullptr;
  bool touch = false;     // the brush rides above the finger
  bool selftest = false;  // the self-test's lines are wanted
  // How far the screen shows above the scene's top: a golden shovel drops from just above
  // it. A daily run takes 0, so the size of the window never changes where it lands.
  double screen_top = 0.0;

  int32_t frame() const { return frames ? int32_t(*frames) : 0; }
};

}  // namespace game
