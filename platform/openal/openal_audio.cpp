// OpenAL Soft behind platform::AudioOut. Every source is head-relative at the listener with no
// distance roll-off, because the game's sounds are not placed in space; a source's gain carries
// the player's volume, its pitch the playback-rate scale, the listener's gain the master mute.
#include "platform/openal/openal_audio.h"

#include <AL/al.h>
// The browser's OpenAL has no extension header and no loopback device.
#if __has_include(<AL/alext.h>)
#include <AL/alext.h>
#define QL_HAS_ALEXT 1
#endif

#include <cmath>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dlfcn.h>

#include <cstdlib>
#define QL_QUIET_ALSA 1
#endif

namespace platform {

namespace {

template <typename Fn>
Fn extension(ALCdevice* dev, const char* name) {
  return reinterpret_cast<Fn>(alcGetProcAddress(dev, name));
}

#ifdef QL_QUIET_ALSA
void ignore_alsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// Looking for a sound card that is not there makes OpenAL, and ALSA beneath it, complain on
// stderr. Running without sound is normal for this game, so both are told to keep quiet: OpenAL
// through its log level (unless the user chose one), ALSA through its error handler. Neither
// touches stderr itself, so the device can be opened on one thread while another prints. Called
// before any thread of ours starts, since it sets the environment.
void quiet_sound_libraries() {
#ifdef QL_QUIET_ALSA
  setenv("ALSOFT_LOGLEVEL", "0", 0);
  // OpenAL Soft links ALSA, so it is loaded with it.
  if (void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
      set(&ignore_alsa);
    dlclose(alsa);
  }
#endif
}

}  // namespace

OpenALAudio::OpenALAudio() : opened_(false) {
  quiet_sound_libraries();
  open();
}

OpenALAudio::OpenALAudio(OpenLater) : opened_(false) {
  quiet_sound_libraries();
}

void OpenALAudio::open() {
  if (opened_.load(std::memory_order_acquire)) return;
  device_ = alcOpenDevice(nullptr);
  if (device_) open_context(nullptr);
  if (context_) {
    ALCint freq = 0;
    alcGetIntegerv(device_, ALC_FREQUENCY, 1, &freq);
    rate_ = freq;
  }
  opened_.store(true, std::memory_order_release);
  opened_.notify_all();
}

OpenALAudio::OpenALAudio(Loopback lb) {
  // OpenAL takes its log level once, when it first starts, whichever device
  // that is for: a later output that looks for a sound card stays quiet too.
  quiet_sound_libraries();
#ifndef QL_HAS_ALEXT
  (void)lb;
#else
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") || lb.rate <= 0) return;
  auto open = extension<LPALCLOOPBACKOPENDEVICESOFT>(nullptr, "alcLoopbackOpenDeviceSOFT");
  auto supported =
      extension<LPALCISRENDERFORMATSUPPORTEDSOFT>(nullptr, "alcIsRenderFormatSupportedSOFT");
  auto render = extension<LPALCRENDERSAMPLESSOFT>(nullptr, "alcRenderSamplesSOFT");
  if (!open || !supported || !render) return;
  device_ = open(nullptr);
  if (!device_) return;
  if (!supported(device_, lb.rate, ALC_MONO_SOFT, ALC_FLOAT_SOFT)) {
    alcCloseDevice(device_);
    device_ = nullptr;
    return;
  }
  // The limiter would bend loud mixes; a test wants the plain sum.
  const bool limiter = alcIsExtensionPresent(device_, "ALC_SOFT_output_limiter");
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                          ALC_MONO_SOFT,
                          ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT,
                          ALC_FREQUENCY,
                          lb.rate,
                          limiter ? ALC_OUTPUT_LIMITER_SOFT : 0,
                          ALC_FALSE,
                          0};
  open_context(attrs);
  if (context_) {
    rate_ = lb.rate;
    render_ = render;
  }
#endif
}

void OpenALAudio::open_context(const int* attrs) {
  context_ = alcCreateContext(device_, attrs);
  if (!context_ || !alcMakeContextCurrent(context_)) {
    if (context_) alcDestroyContext(context_);
    context_ = nullptr;
    alcCloseDevice(device_);
    device_ = nullptr;
    return;
  }
  alListenerf(AL_GAIN, 1.0f);
}

OpenALAudio::~OpenALAudio() {
  if (!use()) return;
  for (const Player& p : players_) {
    alSourceStop(p.source);
    alSourcei(p.source, AL_BUFFER, 0);
    alDeleteSources(1, &p.source);
    if (p.buffer) alDeleteBuffers(1, &p.buffer);
  }
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context_);
  alcCloseDevice(device_);
}

bool OpenALAudio::use() {
  wait_until_open();
  if (!context_) return false;
  // Several outputs may live side by side (tests do); the current context is process-wide.
  if (alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
  return true;
}

const OpenALAudio::Player* OpenALAudio::player(int id) const {
  if (id < 0 || id >= static_cast<int>(players_.size())) return nullptr;
  return &players_[id];
}

bool OpenALAudio::available() {
  wait_until_open();
  return context_ != nullptr;
}

int OpenALAudio::make_player(const std::vector<int16_t>& pcm, int sample_rate, bool loop) {
  if (!use() || sample_rate <= 0) return -1;
  alGetError();
  Player p;
  alGenSources(1, &p.source);
  if (alGetError() != AL_NO_ERROR) return -1;
  if (!pcm.empty()) {
    alGenBuffers(1, &p.buffer);
    alBufferData(p.buffer, AL_FORMAT_MONO16, pcm.data(),
                 static_cast<ALsizei>(pcm.size() * sizeof(int16_t)), sample_rate);
    alSourcei(p.source, AL_BUFFER, static_cast<ALint>(p.buffer));
  }
  alSourcei(p.source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(p.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(p.source, AL_ROLLOFF_FACTOR, 0.0f);
  alSourcei(p.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcef(p.source, AL_GAIN, 1.0f);
  alSourcef(p.source, AL_PITCH, 1.0f);
  if (alGetError() != AL_NO_ERROR) {
    alSourcei(p.source, AL_BUFFER, 0);
    alDeleteSources(1, &p.source);
    if (p.buffer) alDeleteBuffers(1, &p.buffer);
    alGetError();
    return -1;
  }
  players_.push_back(p);
  return static_cast<int>(players_.size()) - 1;
}

void OpenALAudio::play(int id) {
  const Player* p = player(id);
  if (!p || !use()) return;
  // Rewinding first makes a sound that is still playing start over instead of overlapping.
  alSourceRewind(p->source);
  alSourcePlay(p->source);
}

void OpenALAudio::stop(int id) {
  const Player* p = player(id);
  if (!p || !use()) return;
  alSourceStop(p->source);
}

bool OpenALAudio::is_playing(int id) {
  const Player* p = player(id);
  if (!p || !use()) return false;
  ALint state = AL_STOPPED;
  alGetSourcei(p->source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void OpenALAudio::set_volume_db(int id, double db) {
  const Player* p = player(id);
  if (!p || !use() || std::isnan(db)) return;
  const double gain = std::pow(10.0, db / 20.0);
  alSourcef(p->source, AL_GAIN, static_cast<ALfloat>(std::isfinite(gain) ? gain : 1.0));
}

void OpenALAudio::set_pitch(int id, double scale) {
  const Player* p = player(id);
  if (!p || !use() || !(scale > 0.0) || !std::isfinite(scale)) return;
  alSourcef(p->source, AL_PITCH, static_cast<ALfloat>(scale));
}

void OpenALAudio::set_master_mute(bool muted) {
  if (!use()) return;
  alListenerf(AL_GAIN, muted ? 0.0f : 1.0f);
}

std::vector<float> OpenALAudio::render(int frames) {
  if (!render_ || frames <= 0 || !use()) return {};
  std::vector<float> out(static_cast<size_t>(frames), 0.0f);
  render_(device_, out.data(), frames);
  return out;
}

}  // namespace platform
