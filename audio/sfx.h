// The sound synthesiser: the game's ten sounds computed sample by sample into 16-bit mono PCM,
// plus the per-frame glide arithmetic of the scrub loop. Everything here is a pure function of
// its arguments; nothing touches a device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

constexpr int RATE = 22050;

// Synthesis works on floating-point samples nominally in [-1, 1].
using Samples = std::vector<double>;

struct Sound {
  std::string name;
  std::vector<int16_t> pcm;  // mono, signed 16-bit
  int rate = RATE;
  bool loop = false;  // forward over the whole buffer
};

// Seed of the noise in "scrape" and "rumble" when the caller gives none.
constexpr uint64_t NOISE_SEED = 0x5c0ffee5eedULL;

// One sample to 16 bits: limited to [-1, 1], scaled by 30000 (headroom below full scale),
// truncated toward zero. NaN becomes silence.
int16_t to_pcm16(double sample);

// Wraps samples as a sound at RATE; the name is left to the caller.
Sound _wav(const Samples& samples, bool loop = false);

// Appends one note: wave "saw", "tri" or anything else for square; a 4 ms linear attack from
// silence, an optional linear decay to the end and an optional 6 Hz vibrato (relative swing).
void _note(Samples& s, double freq, double dur, double vol, std::string_view wave = "sq",
           bool decay = true, double vibrato = 0.0);

// Appends the whole part of dur * RATE zero samples.
void _rest(Samples& s, double dur);

// The whole part of dur * RATE, in double precision (0.03 s is 661 samples).
int sample_count(double dur);

// All ten sounds in a fixed order: "scrape", "cash", "found", "ring", "trombone", "rumble",
// "clang", "squelch", "buy", "blip". The noise sounds draw from a generator seeded with
// noise_seed, so one seed always gives the same samples; pass a fresh seed for fresh grit.
std::vector<Sound> make_all(uint64_t noise_seed = NOISE_SEED);

// The sound of that name in sounds, or nullptr.
const Sound* find(const std::vector<Sound>& sounds, std::string_view name);

// --- The scrub loop, stepped once per frame by the game ---

constexpr double SCRAPE_REST_DB = -45.0;  // start volume, and where a fade heads
constexpr double SCRAPE_TOP_DB = -9.0;    // where scrubbing heads
constexpr double SCRAPE_STOP_DB = -40.0;  // a fade stops the loop below this
constexpr double SCRAPE_MIN_PITCH = 0.75;
constexpr double SCRAPE_MAX_PITCH = 1.6;
constexpr double BUZZ_EVERY = 0.11;  // s between scrub vibration pulses
constexpr int BUZZ_MS = 8;

// The pitch a stroke of this speed (px/s) aims for: 0.75 + speed / 2500 within [0.75, 1.6].
double scrape_pitch_target(double speed);

// The scrape loop's state that the game keeps between frames.
struct ScrapeState {
  double db = SCRAPE_REST_DB;
  double pitch = 1.0;
  double buzz_cd = 0.0;
};

// What the game must do with the player this frame, and the state for the next one.
struct ScrapeStep {
  ScrapeState next;
  bool start = false;  // play the loop from its beginning
  bool stop = false;   // stop the player
  bool buzz = false;   // vibrate BUZZ_MS
};

// One frame: while sounding (scrubbing with the pointer held) the volume moves 30 % toward
// SCRAPE_TOP_DB, the pitch 20 % toward its target and the pulse countdown runs; otherwise a
// playing loop fades 25 % toward SCRAPE_REST_DB and stops below SCRAPE_STOP_DB. The glides are
// per frame on purpose; only the countdown uses delta. `playing` is the player's state now.
ScrapeStep scrape_step(const ScrapeState& s, bool sounding, bool playing, double speed,
                       double delta);

}  // namespace sfx
