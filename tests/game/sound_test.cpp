// The game's sound side: one player per synthesised sound, playing by name, vibration pulses,
// the scrape loop's glides while scrubbing and its fade after, and what a real OpenAL mix
// (rendered through a loopback device) makes of it all.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/sfx.h"
#include "game/game.h"
#include "platform/core/null_services.h"
#include "platform/openal/openal_audio.h"
#include "tests/support/test_platform.h"

namespace {

using testsupport::RecordingAudio;
using testsupport::TestGame;

const std::vector<std::string> NAMES = {"scrape", "cash",  "found",   "ring", "trombone",
                                        "rumble", "clang", "squelch", "buy",  "blip"};

// One frame of a stroke: the pointer is down in the scene, something was dug, and the brush
// moved by `step` since the last frame.
void scrub_frame(Game& g, Vec2 step) {
  g.run.carry.digging = true;
  g.scrub_anim = 0.15;
  g.run.carry.last_pos = g.run.carry.last_pos + step;
}

void release(Game& g) {
  g.run.carry.digging = false;
  g.scrub_anim = 0.0;
}

const RecordingAudio::Player& scrape_of(TestGame& t) {
  return t.tp.audio.players.at(size_t(t.game->scrape));
}

TEST(SoundPlayers, OnePerSoundWithOnlyTheScrapeLoopingQuietly) {
  TestGame t;
  Game& g = *t.game;
  const RecordingAudio& a = t.tp.audio;
  ASSERT_EQ(a.players.size(), 10u);
  ASSERT_EQ(g.players.size(), 10u);
  ASSERT_EQ(g.sounds.size(), 10u);
  for (const std::string& name : NAMES) {
    SCOPED_TRACE(name);
    ASSERT_EQ(g.players.count(name), 1u);
    const RecordingAudio::Player& p = a.players.at(size_t(g.players.at(name)));
    EXPECT_EQ(p.pcm, g.sounds.at(name));
    EXPECT_EQ(p.rate, sfx::RATE);
    EXPECT_EQ(p.loop, name == "scrape");
    EXPECT_EQ(p.volume_db, name == "scrape" ? -45.0 : 0.0);
    EXPECT_EQ(p.pitch, 1.0);
    EXPECT_FALSE(p.playing);
  }
  EXPECT_EQ(g.scrape, g.players.at("scrape"));
  EXPECT_EQ(g.sounds.at("ring").size(), 17190u);
  EXPECT_FALSE(a.muted);
}

TEST(SoundPlayers, NoiseIsFreshForEveryGame) {
  TestGame t1, t2;
  // The device's random bytes seed both games alike; a differently seeded generator must not.
  t2.game->run.rand.seed(12345);
  t2.game->_make_audio();
  EXPECT_EQ(t1.game->sounds.at("cash"), t2.game->sounds.at("cash"));
  EXPECT_NE(t1.game->sounds.at("scrape"), t2.game->sounds.at("scrape"));
  EXPECT_NE(t1.game->sounds.at("rumble"), t2.game->sounds.at("rumble"));
}

TEST(SoundPlayers, SfxPlaysTheNamedPlayerFromTheStartAndIgnoresOthers) {
  TestGame t;
  Game& g = *t.game;
  RecordingAudio& a = t.tp.audio;
  for (const std::string& name : NAMES) {
    a.played.clear();
    g._sfx(name);
    ASSERT_EQ(a.played.size(), 1u) << name;
    EXPECT_EQ(a.played[0], g.players.at(name)) << name;
  }
  a.played.clear();
  for (const char* unknown : {"", "Cash", "boing", "scrape "}) g._sfx(unknown);
  EXPECT_TRUE(a.played.empty());
  // Twice in a row restarts the one player rather than layering a second.
  g._sfx("found");
  g._sfx("found");
  EXPECT_EQ(a.played, (std::vector<int>{g.players.at("found"), g.players.at("found")}));
}

TEST(SoundPlayers, MuteFollowsTheSettingAtTheMasterOutput) {
  TestGame t;
  Game& g = *t.game;
  g.muted = true;
  g._apply_settings();
  EXPECT_TRUE(t.tp.audio.muted);
  // Muted, a stroke still starts the loop; only the master output is silent.
  scrub_frame(g, {10, 0});
  t.frames(1);
  EXPECT_TRUE(scrape_of(t).playing);
  g.muted = false;
  g._apply_settings();
  EXPECT_FALSE(t.tp.audio.muted);
}

TEST(SoundBuzz, PulsesOnlyOnAMobileDeviceWithVibrationOn) {
  struct Case {
    bool mobile, buzz_on;
    bool felt;
  };
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                       Case{false, false, false}}) {
    TestGame t;
    t.tp.device.mobile = c.mobile;
    t.game->buzz_on = c.buzz_on;
    t.tp.device.pulses.clear();
    t.game->_buzz(40);
    EXPECT_EQ(t.tp.device.pulses, c.felt ? std::vector<int>{40} : std::vector<int>{})
        << "mobile " << c.mobile << " buzz_on " << c.buzz_on;
  }
}

TEST(SoundScrape, GlidesUpWhileScrubbingAndPulsesEverySeventhFrame) {
  TestGame t;
  Game& g = *t.game;
  t.tp.device.mobile = true;
  t.tp.device.pulses.clear();
  t.frames(3);  // nothing scrubbed: silent, no pulse
  EXPECT_FALSE(scrape_of(t).playing);
  EXPECT_EQ(scrape_of(t).plays, 0);

  // 20 px per frame at 60 frames per second is 1200 px/s, a target pitch of 1.23.
  const double target = 0.75 + 1200.0 / 2500.0;
  double want_db = -45.0, want_pitch = 1.0;
  for (int f = 1; f <= 15; ++f) {
    scrub_frame(g, {20, 0});
    t.frames(1);
    want_db += (-9.0 - want_db) * 0.3;
    want_pitch += (target - want_pitch) * 0.2;
    SCOPED_TRACE(f);
    EXPECT_TRUE(scrape_of(t).playing);
    EXPECT_NEAR(scrape_of(t).volume_db, want_db, 1e-9);
    EXPECT_NEAR(scrape_of(t).pitch, want_pitch, 1e-6);
    if (f == 1) {
      EXPECT_NEAR(scrape_of(t).volume_db, -34.2, 1e-9);
    }
    if (f == 11) {
      EXPECT_LT(std::abs(scrape_of(t).volume_db + 9.0), 1.0);
    }
  }
  EXPECT_EQ(scrape_of(t).plays, 1);  // started once, not every frame
  EXPECT_EQ(g.run.carry.prev_pos.x, g.run.carry.last_pos.x);
  // Frames 1, 8 and 15: 0.11 s apart rounds up to every 7th frame.
  EXPECT_EQ(t.tp.device.pulses, (std::vector<int>{8, 8, 8}));
}

TEST(SoundScrape, PitchFollowsStrokeSpeedWithinItsLimits) {
  struct Case {
    double px_per_frame;  // at 60 frames per second
    double pitch;         // where it settles
  };
  for (const Case c : {Case{0.0, 0.75}, Case{10.0, 0.99}, Case{100.0, 1.6}}) {
    TestGame t;
    for (int f = 0; f < 120; ++f) {
      scrub_frame(*t.game, {0, c.px_per_frame});
      t.frames(1);
    }
    EXPECT_NEAR(scrape_of(t).pitch, c.pitch, 1e-6) << c.px_per_frame;
  }
}

TEST(SoundScrape, FadesAndStopsOnTheSeventhFrameThenResumesFromThere) {
  TestGame t;
  Game& g = *t.game;
  for (int f = 0; f < 90; ++f) {
    scrub_frame(g, {5, 5});
    t.frames(1);
  }
  ASSERT_NEAR(scrape_of(t).volume_db, -9.0, 1e-6);
  const double cd = g.buzz_cd;

  release(g);
  double want = scrape_of(t).volume_db;
  for (int f = 1; f <= 6; ++f) {
    t.frames(1);
    want += (-45.0 - want) * 0.25;
    EXPECT_TRUE(scrape_of(t).playing) << f;
    EXPECT_NEAR(scrape_of(t).volume_db, want, 1e-9) << f;
  }
  t.frames(1);
  EXPECT_FALSE(scrape_of(t).playing);
  EXPECT_NEAR(scrape_of(t).volume_db, -40.2, 0.05);
  EXPECT_EQ(g.buzz_cd, cd);  // the countdown rests between strokes

  // Standing still leaves everything alone, but the brush position is still followed.
  const double stopped = scrape_of(t).volume_db;
  g.run.carry.last_pos = {100, 500};
  t.frames(30);
  EXPECT_EQ(scrape_of(t).volume_db, stopped);
  EXPECT_EQ(g.run.carry.prev_pos.x, 100.0);
  EXPECT_EQ(scrape_of(t).plays, 1);

  // The next stroke restarts the loop and glides up from where the fade left it.
  scrub_frame(g, {0, 0});
  t.frames(1);
  EXPECT_EQ(scrape_of(t).plays, 2);
  EXPECT_NEAR(scrape_of(t).volume_db, stopped + (-9.0 - stopped) * 0.3, 1e-9);
}

TEST(SoundScrape, TheBrushAloneOrAScrubWithoutThePointerStaysQuiet) {
  TestGame t;
  Game& g = *t.game;
  // Pointer held but nothing dug lately, and a dig animation with the pointer up.
  g.run.carry.digging = true;
  g.scrub_anim = 0.0;
  t.frames(5);
  g.run.carry.digging = false;
  g.scrub_anim = 0.15;
  t.frames(1);
  EXPECT_EQ(scrape_of(t).plays, 0);
  EXPECT_EQ(scrape_of(t).volume_db, -45.0);
}

// ---- without any sound device ----

struct GameOn {
  GameOn(platform::AudioOut& audio)
      : plat{tp.clock, *tp.files, audio, tp.http, tp.device, *tp.graphics, tp.console, tp.frames} {
    game = std::make_unique<Game>(plat);
    game->startup({"--fresh"});
  }
  void frames(int n, double delta = 1.0 / 60.0) {
    for (int k = 0; k < n; ++k) {
      game->process(delta);
      ++tp.frames;
    }
  }
  testsupport::TestPlatform tp;
  platform::Platform plat;
  std::unique_ptr<Game> game;
};

TEST(SoundSilent, WithoutADeviceTheGameRunsQuietlyAndStillVibrates) {
  platform::NullAudio none;
  GameOn on(none);
  Game& g = *on.game;
  on.tp.device.mobile = true;
  on.tp.device.pulses.clear();
  EXPECT_TRUE(g.players.empty());
  EXPECT_EQ(g.scrape, -1);
  EXPECT_EQ(g.sounds.size(), 10u);
  for (const std::string& name : NAMES) g._sfx(name);
  for (int f = 0; f < 20; ++f) {
    scrub_frame(g, {10, 0});
    on.frames(1);
  }
  release(g);
  on.frames(20);
  EXPECT_EQ(on.tp.device.pulses, (std::vector<int>{8, 8, 8}));
  EXPECT_TRUE(on.tp.console.errors.empty());
  EXPECT_TRUE(on.tp.console.lines.empty());
}

// ---- what is really heard, through OpenAL's loopback mixer ----

constexpr int OUT_RATE = 44100;
constexpr int PER_FRAME = OUT_RATE / 60;

double rms(const std::vector<float>& s) {
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

class SoundHeard : public testing::Test {
 protected:
  void SetUp() override {
    if (!out.available() || !out.is_loopback()) GTEST_SKIP() << "no OpenAL loopback rendering";
    on = std::make_unique<GameOn>(out);
    ASSERT_EQ(on->game->players.size(), 10u);
  }
  // Runs n frames, mixing each frame's worth of output as it goes, and returns what was heard.
  std::vector<float> frames(int n, bool scrubbing) {
    std::vector<float> heard;
    for (int f = 0; f < n; ++f) {
      if (scrubbing) scrub_frame(*on->game, {15, 0});
      on->frames(1);
      const std::vector<float> part = out.render(PER_FRAME);
      heard.insert(heard.end(), part.begin(), part.end());
    }
    return heard;
  }
  static std::vector<float> tail(const std::vector<float>& s, int n_frames) {
    const size_t n = std::min(s.size(), size_t(n_frames) * PER_FRAME);
    return std::vector<float>(s.end() - long(n), s.end());
  }

  platform::OpenALAudio out{platform::OpenALAudio::Loopback{OUT_RATE}};
  std::unique_ptr<GameOn> on;
};

TEST_F(SoundHeard, TheScrapeSoundsWhileScrubbingAndFadesAway) {
  const double before = rms(frames(10, false));
  EXPECT_LT(before, 1e-4);
  // 1.5 s of scrubbing: three times round the 0.5 s loop.
  const std::vector<float> scrub = frames(90, true);
  const double mid =
      rms(std::vector<float>(scrub.begin() + 30 * PER_FRAME, scrub.begin() + 60 * PER_FRAME));
  const double late = rms(tail(scrub, 30));
  EXPECT_GT(late, 0.005);
  EXPECT_NEAR(late, mid, mid * 0.35);  // still looping, at the level it glided up to
  EXPECT_TRUE(out.is_playing(on->game->scrape));

  release(*on->game);
  const std::vector<float> after = frames(30, false);
  const std::vector<float> fading(after.begin(), after.begin() + 4 * PER_FRAME);
  EXPECT_LT(rms(fading), late);
  EXPECT_GT(rms(fading), 1e-4);
  EXPECT_LT(rms(tail(after, 20)), 1e-4);
  EXPECT_FALSE(out.is_playing(on->game->scrape));
}

TEST_F(SoundHeard, AMutedGameIsSilentAndUnmutingBringsTheScrapeBack) {
  on->game->muted = true;
  on->game->_apply_settings();
  EXPECT_LT(rms(frames(40, true)), 1e-6);
  EXPECT_TRUE(out.is_playing(on->game->scrape));
  on->game->_sfx("cash");
  EXPECT_LT(rms(frames(10, true)), 1e-6);
  on->game->muted = false;
  on->game->_apply_settings();
  EXPECT_GT(rms(frames(20, true)), 0.005);
}

TEST_F(SoundHeard, CashByNameIsHeardAndEnds) {
  frames(5, false);
  on->game->_sfx("cash");
  const std::vector<float> heard = frames(30, false);  // 0.5 s; the sound lasts 0.28 s
  EXPECT_GT(rms(std::vector<float>(heard.begin(), heard.begin() + 15 * PER_FRAME)), 0.02);
  EXPECT_LT(rms(tail(heard, 10)), 1e-4);
  EXPECT_FALSE(out.is_playing(on->game->players.at("cash")));
}

}  // namespace
