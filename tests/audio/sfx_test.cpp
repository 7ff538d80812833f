// The synthesiser: lengths of the ten sounds, the 16-bit conversion, the shape of a note and the
// scrub loop's per-frame glides.
#include "audio/sfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Sfx, MakeAllGivesTenSoundsInOrderWithTheirLengths) {
  struct Case {
    const char* name;
    size_t samples;
    bool loop;
  };
  const Case cases[] = {
      {"scrape", 11025, true},
      {"cash", 1323 + 4851, false},
      {"found", 3 * 1653 + 6615, false},
      {"ring", 17190, false},
      {"trombone", 3 * 4851 + 16537, false},
      {"rumble", 30869, false},
      {"clang", 11025, false},
      {"squelch", 5512, false},
      {"buy", 2646, false},
      {"blip", 1102, false},
  };
  const std::vector<sfx::Sound> all = sfx::make_all();
  ASSERT_EQ(all.size(), std::size(cases));
  size_t total = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    EXPECT_EQ(all[k].name, cases[k].name);
    EXPECT_EQ(all[k].pcm.size(), cases[k].samples);
    EXPECT_EQ(all[k].loop, cases[k].loop);
    EXPECT_EQ(all[k].rate, 22050);
    EXPECT_EQ(sfx::find(all, cases[k].name), &all[k]);
    for (int16_t v : all[k].pcm) ASSERT_LE(std::abs(v), 30000);
    total += all[k].pcm.size();
  }
  EXPECT_EQ(total, 128207u);
  EXPECT_EQ(sfx::find(all, "moo"), nullptr);
}

TEST(Sfx, ConversionLimitsScalesBy30000AndTruncates) {
  const struct {
    double in;
    int16_t out;
  } cases[] = {
      {1.2, 30000},
      {-0.5, -15000},
      {0.99999, 29999},
      {-0.99999, -29999},
      {-7.0, -30000},
      {1.0, 30000},
      {0.0, 0},
      {0.00002, 0},
      {-0.00002, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 30000},
  };
  for (const auto& c : cases) EXPECT_EQ(sfx::to_pcm16(c.in), c.out) << c.in;
}

TEST(Sfx, WavKeepsEverySampleAndTheLoopFlag) {
  const sfx::Sound s = sfx::_wav({0.5, -1.5, 0.1}, true);
  EXPECT_EQ(s.pcm, (std::vector<int16_t>{15000, -30000, 3000}));
  EXPECT_TRUE(s.loop);
  EXPECT_EQ(s.rate, sfx::RATE);
  EXPECT_FALSE(sfx::_wav({}).loop);
}

TEST(Sfx, NoteAndRestLengthsAreTheWholePartOfDurationTimesRate) {
  const struct {
    double dur;
    size_t n;
  } cases[] = {{0.03, 661}, {0.075, 1653}, {0.06, 1323}, {0.05, 1102}, {1.4, 30869}, {0.0, 0}};
  for (const auto& c : cases) {
    sfx::Samples note{0.25}, rest{0.25};
    sfx::_note(note, 440, c.dur, 0.5);
    sfx::_rest(rest, c.dur);
    EXPECT_EQ(note.size(), 1 + c.n) << c.dur;  // appended after what was there
    EXPECT_EQ(rest.size(), 1 + c.n) << c.dur;
    EXPECT_EQ(note[0], 0.25);
    for (size_t i = 1; i < rest.size(); ++i) ASSERT_EQ(rest[i], 0.0);
  }
}

TEST(Sfx, SquareNoteStartsSilentThenIsExactlyPlusMinusVolumeTimesEnvelope) {
  for (bool decay : {true, false}) {
    sfx::Samples s;
    const double vol = 0.25;
    sfx::_note(s, 1320, 0.06, vol, "sq", decay);
    const size_t n = s.size();
    ASSERT_EQ(n, 1323u);
    EXPECT_EQ(s[0], 0.0);
    int flips = 0;
    for (size_t i = 1; i < n; ++i) {
      double env = decay ? 1.0 - static_cast<double>(i) / n : 1.0;
      env *= std::min(1.0, i / 88.2);
      ASSERT_DOUBLE_EQ(std::abs(s[i]), vol * env) << i;
      if (i > 1 && (s[i] > 0) != (s[i - 1] > 0)) ++flips;
    }
    // Two sign changes per period: 1320 Hz over 0.06 s.
    EXPECT_NEAR(flips, 2 * 1320 * 0.06, 2);
    // The attack is linear over 4 ms, so it is half way at sample 44.
    EXPECT_NEAR(std::abs(s[44]), vol * 0.5, 0.01);
  }
}

TEST(Sfx, SawAndTriangleStayWithinVolumeAndKeepTheirPitch) {
  for (const char* wave : {"saw", "tri"}) {
    sfx::Samples s;
    sfx::_note(s, 500, 0.2, 0.3, wave, false);
    EXPECT_EQ(s[0], 0.0) << wave;
    double lo = 0, hi = 0;
    int rises = 0;  // upward zero crossings, one per period for both shapes
    for (size_t i = 1; i < s.size(); ++i) {
      lo = std::min(lo, s[i]);
      hi = std::max(hi, s[i]);
      if (s[i - 1] < 0 && s[i] >= 0) ++rises;
    }
    EXPECT_LE(hi, 0.3 + 1e-12) << wave;
    EXPECT_GE(lo, -0.3 - 1e-12) << wave;
    EXPECT_GT(hi, 0.29) << wave;
    EXPECT_NEAR(rises, 500 * 0.2, 2) << wave;
  }
}

TEST(Sfx, VibratoSwingsThePitchAroundTheNote) {
  sfx::Samples plain, wobbly;
  sfx::_note(plain, 330, 1.0, 0.3, "saw", false, 0.0);
  sfx::_note(wobbly, 330, 1.0, 0.3, "saw", false, 0.03);
  // The swing averages out over whole 6 Hz cycles, so the wraps of the phase count the same.
  auto wraps = [](const sfx::Samples& s) {
    int w = 0;
    for (size_t i = 1; i < s.size(); ++i) w += s[i] < s[i - 1] - 0.3;
    return w;
  };
  EXPECT_NEAR(wraps(wobbly), wraps(plain), 1);
  EXPECT_NE(plain, wobbly);
}

TEST(Sfx, RingIsTwoBurstsOfNineNotesEachFollowedBySilence) {
  const std::vector<sfx::Sound> all = sfx::make_all();
  const std::vector<int16_t>& pcm = sfx::find(all, "ring")->pcm;
  ASSERT_EQ(pcm.size(), 17190u);
  const size_t burst = 9 * 661, gap = 2646;
  for (size_t b = 0; b < 2; ++b) {
    const size_t at = b * (burst + gap);
    for (size_t k = 0; k < 9; ++k) EXPECT_EQ(pcm[at + k * 661], 0) << "note start";
    // Without decay the notes keep their level to their end.
    EXPECT_EQ(std::abs(pcm[at + burst - 1]), static_cast<int16_t>(0.16 * 30000));
    for (size_t i = at + burst; i < at + burst + gap; ++i) ASSERT_EQ(pcm[i], 0);
  }
}

TEST(Sfx, NoiseFollowsTheSeedAndNothingElse) {
  const auto a = sfx::make_all(7), b = sfx::make_all(7), c = sfx::make_all(8);
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].pcm, b[k].pcm) << a[k].name;
    const bool noisy = a[k].name == "scrape" || a[k].name == "rumble";
    EXPECT_EQ(a[k].pcm != c[k].pcm, noisy) << a[k].name;
  }
  // Noise and sweeps start at full level; only notes fade in.
  EXPECT_NE(sfx::find(a, "scrape")->pcm[0], 0);
  EXPECT_NE(sfx::find(a, "rumble")->pcm[0], 0);
  EXPECT_EQ(sfx::find(a, "blip")->pcm[0], 0);
}

TEST(Sfx, RumbleIsLoudEnoughToClipAndFadesOut) {
  // Brown noise at 2.2 times its level passes full scale somewhere for any seed worth having.
  for (uint64_t seed : {uint64_t{1}, uint64_t{2}, sfx::NOISE_SEED}) {
    const auto all = sfx::make_all(seed);
    const auto& pcm = sfx::find(all, "rumble")->pcm;
    int peak_head = 0;
    for (size_t i = 0; i < pcm.size() / 4; ++i) peak_head = std::max(peak_head, std::abs(pcm[i]));
    EXPECT_EQ(peak_head, 30000) << seed;
    EXPECT_LT(std::abs(int(pcm.back())), 100) << seed;
  }
}

TEST(Sfx, SweepsMoveTheirPitchTheRightWay) {
  const auto all = sfx::make_all();
  // Count rising zero crossings in the first and last quarter of the sweep.
  auto quarters = [](const std::vector<int16_t>& p) {
    const size_t q = p.size() / 4;
    int head = 0, tail = 0;
    for (size_t i = 1; i < p.size(); ++i) {
      const bool rise = p[i - 1] < 0 && p[i] >= 0;
      head += rise && i < q;
      tail += rise && i >= 3 * q;
    }
    return std::pair{head, tail};
  };
  const auto [sq_head, sq_tail] = quarters(sfx::find(all, "squelch")->pcm);
  const auto [buy_head, buy_tail] = quarters(sfx::find(all, "buy")->pcm);
  EXPECT_GT(sq_head, sq_tail);
  EXPECT_LT(buy_head, buy_tail);
}

// --- the scrub loop ---

TEST(Scrape, PitchTargetFollowsSpeedWithinItsRange) {
  const struct {
    double speed, target;
  } cases[] = {{-50, 0.75}, {0, 0.75}, {1000, 1.15}, {2125, 1.6}, {9000, 1.6}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(sfx::scrape_pitch_target(c.speed), c.target);
}

TEST(Scrape, ScrubbingGlidesUpAndStoppingFadesOutOnTheSeventhFrame) {
  sfx::ScrapeState s;  // starts at -45 dB
  sfx::ScrapeStep step = sfx::scrape_step(s, true, false, 0, 1 / 60.0);
  EXPECT_TRUE(step.start);
  EXPECT_NEAR(step.next.db, -34.2, 1e-9);
  s = step.next;
  for (int f = 2; f <= 11; ++f) {
    step = sfx::scrape_step(s, true, true, 0, 1 / 60.0);
    EXPECT_FALSE(step.start);
    EXPECT_FALSE(step.stop);
    s = step.next;
  }
  EXPECT_NEAR(s.db, -9.0, 1.0);
  s.db = -9.0;  // a long stroke has reached the top

  int frame = 0;
  do {
    ++frame;
    step = sfx::scrape_step(s, false, true, 0, 1 / 60.0);
    s = step.next;
  } while (!step.stop && frame < 100);
  EXPECT_EQ(frame, 7);
  EXPECT_NEAR(s.db, -40.2, 0.05);
  // Stopped, it stays put until the next stroke glides up from there.
  step = sfx::scrape_step(s, false, false, 0, 1 / 60.0);
  EXPECT_FALSE(step.stop || step.start || step.buzz);
  EXPECT_EQ(step.next.db, s.db);
}

TEST(Scrape, PitchGlidesAFifthOfTheWayEachScrubbingFrame) {
  sfx::ScrapeState s;
  s.pitch = 1.0;
  s = sfx::scrape_step(s, true, true, 2500, 1 / 60.0).next;  // target 1.6
  EXPECT_DOUBLE_EQ(s.pitch, 1.12);
  const double before = s.pitch;
  s = sfx::scrape_step(s, false, true, 0, 1 / 60.0).next;  // fading leaves the pitch alone
  EXPECT_DOUBLE_EQ(s.pitch, before);
}

TEST(Scrape, ContinuousStrokeAtSixtyFpsPulsesEverySeventhFrameStartingAtOnce) {
  sfx::ScrapeState s;
  std::vector<int> pulses;
  for (int f = 0; f < 30; ++f) {
    const sfx::ScrapeStep step = sfx::scrape_step(s, true, f > 0, 800, 1 / 60.0);
    if (step.buzz) pulses.push_back(f);
    s = step.next;
  }
  EXPECT_EQ(pulses, (std::vector<int>{0, 7, 14, 21, 28}));
  // The countdown keeps its rest between strokes, and does not run while not scrubbing.
  const double left = s.buzz_cd;
  s = sfx::scrape_step(s, false, true, 0, 1 / 60.0).next;
  EXPECT_EQ(s.buzz_cd, left);
}

}  // namespace
