// What the OpenAL output really sounds like, measured through a loopback device that mixes on
// demand: pitches in order, muting, looping, stopping, volume and pitch scale.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/sfx.h"
#include "platform/openal/openal_audio.h"

namespace {

using platform::OpenALAudio;

constexpr int OUT_RATE = 44100;

struct Window {
  double from, to;  // seconds into a render
};

std::vector<float> slice(const std::vector<float>& s, Window w) {
  const size_t a = static_cast<size_t>(w.from * OUT_RATE);
  const size_t b = std::min(s.size(), static_cast<size_t>(w.to * OUT_RATE));
  return a < b ? std::vector<float>(s.begin() + a, s.begin() + b) : std::vector<float>{};
}

// Frequency from upward zero crossings: one per period of a plain tone.
double frequency(const std::vector<float>& s) {
  int first = -1, last = -1, rises = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++rises;
    }
  }
  if (rises < 2) return 0;
  return (rises - 1) * double(OUT_RATE) / (last - first);
}

double rms(const std::vector<float>& s) {
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

double seconds(double s) {
  return s * OUT_RATE;
}

class OpenAL : public testing::Test {
 protected:
  void SetUp() override {
    if (!out.available()) GTEST_SKIP() << "no loopback rendering in this OpenAL";
    ASSERT_TRUE(out.is_loopback());
    ASSERT_EQ(out.output_rate(), OUT_RATE);
  }
  int player(const char* name) {
    const sfx::Sound* s = sfx::find(sounds, name);
    return s ? out.make_player(s->pcm, s->rate, s->loop) : -1;
  }
  std::vector<float> render(double secs) { return out.render(static_cast<int>(seconds(secs))); }

  std::vector<sfx::Sound> sounds = sfx::make_all();
  OpenALAudio out{OpenALAudio::Loopback{OUT_RATE}};
};

TEST_F(OpenAL, CashPlaysItsTwoPitchesInOrderAndEnds) {
  const int id = player("cash");
  ASSERT_GE(id, 0);
  EXPECT_FALSE(out.is_playing(id));
  out.play(id);
  EXPECT_TRUE(out.is_playing(id));
  const std::vector<float> heard = render(0.4);
  EXPECT_NEAR(frequency(slice(heard, {0.005, 0.055})), 1320, 1320 * 0.02);
  EXPECT_NEAR(frequency(slice(heard, {0.07, 0.25})), 1760, 1760 * 0.02);
  EXPECT_GT(rms(slice(heard, {0.0, 0.28})), 0.02);
  EXPECT_LT(rms(slice(heard, {0.29, 0.4})), 1e-4);
  EXPECT_FALSE(out.is_playing(id));
}

TEST_F(OpenAL, PitchScaleRaisesThePitchAndShortensTheSound) {
  const int id = player("cash");
  out.set_pitch(id, 2.0);
  out.play(id);
  const std::vector<float> heard = render(0.3);
  EXPECT_NEAR(frequency(slice(heard, {0.003, 0.027})), 2640, 2640 * 0.03);
  EXPECT_NEAR(frequency(slice(heard, {0.035, 0.12})), 3520, 3520 * 0.03);
  EXPECT_LT(rms(slice(heard, {0.15, 0.3})), 1e-4);
}

TEST_F(OpenAL, PlayingAgainStartsOverInsteadOfOverlapping) {
  const int id = player("cash");
  out.play(id);
  render(0.1);  // now in the high note
  out.play(id);
  const std::vector<float> heard = render(0.4);
  EXPECT_NEAR(frequency(slice(heard, {0.005, 0.055})), 1320, 1320 * 0.02);
  EXPECT_LT(rms(slice(heard, {0.29, 0.4})), 1e-4);  // one copy only, ended on time
}

TEST_F(OpenAL, LoopingScrapeOutlastsItsBufferUntilStopped) {
  const int id = player("scrape");
  out.play(id);
  const std::vector<float> heard = render(1.6);  // three times its 0.5 s buffer
  const double level = rms(slice(heard, {0.0, 0.5}));
  EXPECT_GT(level, 0.05);
  EXPECT_NEAR(rms(slice(heard, {1.05, 1.55})), level, level * 0.1);
  EXPECT_TRUE(out.is_playing(id));
  out.stop(id);
  EXPECT_FALSE(out.is_playing(id));
  EXPECT_LT(rms(render(0.2)), 1e-4);
}

TEST_F(OpenAL, VolumeInDecibelsScalesTheAmplitude) {
  const int id = player("scrape");
  out.play(id);
  const double full = rms(render(0.5));
  for (double db : {-9.0, -20.0, -45.0}) {
    out.set_volume_db(id, db);
    render(0.02);  // the mixer glides to a new gain over a few milliseconds
    EXPECT_NEAR(rms(render(0.5)) / full, std::pow(10.0, db / 20.0), std::pow(10.0, db / 20.0) * 0.1)
        << db;
  }
  out.set_volume_db(id, 0);
  render(0.02);
  EXPECT_NEAR(rms(render(0.5)), full, full * 0.1);
}

TEST_F(OpenAL, MutedOutputIsSilentWhilePlayersGoOn) {
  const int scrape = player("scrape"), cash = player("cash");
  out.set_master_mute(true);
  out.play(scrape);
  out.play(cash);
  EXPECT_LT(rms(render(0.6)), 1e-6);
  EXPECT_TRUE(out.is_playing(scrape));
  EXPECT_FALSE(out.is_playing(cash));  // it ran its course, unheard
  out.set_master_mute(false);
  render(0.02);
  EXPECT_GT(rms(render(0.3)), 0.05);  // the loop was still sounding
}

TEST_F(OpenAL, UnknownPlayersAndOddValuesAreHarmless) {
  const int id = player("blip");
  for (int bad : {-1, id + 1, 1000}) {
    out.play(bad);
    out.stop(bad);
    out.set_volume_db(bad, -3);
    out.set_pitch(bad, 1.5);
    EXPECT_FALSE(out.is_playing(bad));
  }
  out.set_pitch(id, 0.0);
  out.set_pitch(id, std::nan(""));
  out.set_volume_db(id, std::nan(""));
  out.play(id);
  EXPECT_GT(rms(render(0.05)), 0.01);  // still at pitch 1 and full volume
  EXPECT_EQ(out.make_player({1, 2, 3}, 0, false), -1);
  EXPECT_GE(out.make_player({}, 22050, false), 0);
}

void expect_silent_and_harmless(OpenALAudio& out) {
  EXPECT_FALSE(out.available());
  EXPECT_FALSE(out.is_loopback());
  EXPECT_EQ(out.make_player({0, 100, -100}, 22050, true), -1);
  out.play(0);
  out.set_volume_db(0, -9);
  out.set_pitch(0, 1.2);
  out.set_master_mute(true);
  out.stop(0);
  EXPECT_FALSE(out.is_playing(0));
  EXPECT_TRUE(out.render(100).empty());
}

TEST(OpenALDevice, WithoutADeviceEverythingIsSilentAndHarmlessAndNothingIsPrinted) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  OpenALAudio out;
  const std::string said = testing::internal::GetCapturedStdout();
  const std::string complained = testing::internal::GetCapturedStderr();
  if (out.available()) GTEST_SKIP() << "this machine has an audio device";
  EXPECT_EQ(said, "");
  EXPECT_EQ(complained, "");
  expect_silent_and_harmless(out);
}

// OpenAL sets its log level once, when it first starts: in a fresh process
// whose first output is a loopback device, looking for a sound card later is
// just as quiet.
TEST(OpenALDevice, AfterALoopbackOutputLookingForADeviceIsQuietToo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OpenALAudio loopback{OpenALAudio::Loopback{OUT_RATE}};
        OpenALAudio out;
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(OpenALDevice, SilentOutputNeverOpensADevice) {
  OpenALAudio out{OpenALAudio::Silent{}};
  expect_silent_and_harmless(out);
}

// OpenAL's wave-file back end standing in for a sound card, named by a config file that the
// child process a test runs in points OpenAL at. The back end is chosen when the library first
// starts, so each such test runs in a fresh child process.
class WaveBackEnd {
 public:
  explicit WaveBackEnd(const std::string& name)
      : conf_(testing::TempDir() + "/quellmark_" + name + ".conf"),
        wav_(testing::TempDir() + "/quellmark_" + name + ".wav") {
    if (FILE* f = std::fopen(conf_.c_str(), "w")) {
      std::fprintf(f, "drivers=wave\n[wave]\nfile=%s\n", wav_.c_str());
      std::fclose(f);
    }
  }
  ~WaveBackEnd() {
    std::remove(conf_.c_str());
    std::remove(wav_.c_str());
  }
  WaveBackEnd(const WaveBackEnd&) = delete;
  WaveBackEnd& operator=(const WaveBackEnd&) = delete;

  // In the child, before OpenAL starts.
  void choose() const { setenv("ALSOFT_CONF", conf_.c_str(), 1); }

 private:
  std::string conf_, wav_;
};

// The default-device path.
TEST(OpenALDevice, OpensTheDefaultDeviceAndPlaysOnIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const WaveBackEnd wave("out");
  EXPECT_EXIT(
      {
        wave.choose();
        OpenALAudio out;
        if (!out.available() || out.is_loopback() || out.output_rate() <= 0) std::_Exit(2);
        const auto sounds = sfx::make_all();
        int last = -1;
        for (const sfx::Sound& s : sounds) {
          const int id = out.make_player(s.pcm, s.rate, s.loop);
          if (id != last + 1) std::_Exit(3);
          last = id;
        }
        out.play(0);  // the looping scrape
        out.set_volume_db(0, -9);
        out.set_pitch(0, 1.3);
        out.set_master_mute(true);
        if (!out.is_playing(0)) std::_Exit(4);
        out.stop(0);
        if (out.is_playing(0) || !out.render(64).empty()) std::_Exit(5);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Start-up opens the device on a thread of its own: calls made meanwhile wait
// for it, then find the device open.
TEST(OpenALDevice, AnOutputOpenedLaterWaitsForTheDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const WaveBackEnd wave("later");
  EXPECT_EXIT(
      {
        wave.choose();
        OpenALAudio out{OpenALAudio::OpenLater{}};
        std::atomic<bool> opening{false};
        std::thread opener([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          opening = true;
          out.open();
        });
        const int id = out.make_player({0, 100, -100}, 22050, false);
        if (!opening || id != 0 || !out.available()) std::_Exit(2);
        opener.join();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
