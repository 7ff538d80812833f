// Sound players and vibration: the ten synthesised sounds each get one player at start-up,
// events play them by name, and the scrape loop follows the player's scrubbing frame by frame.
// Without a sound device the players are simply missing and the game carries on silently.
#include <algorithm>

#include "audio/sfx.h"
#include "game/game.h"

namespace {

// The scrape loop's glides for this frame. Speed is measured every frame, scrubbing or not, so
// the first frame of a stroke does not see the whole jump since the last stroke ended.
void scrape_step(Game& g, double delta) {
  const double speed =
      g.run.carry.prev_pos.distance_to(g.run.carry.last_pos) / std::max(delta, 0.001);
  g.run.carry.prev_pos = g.run.carry.last_pos;

  // Dave building his snowman sets scrub_anim too, so a held pointer scrapes along with him.
  const bool sounding = g.scrub_anim > 0.0 && g.run.carry.digging;
  platform::AudioOut& audio = g.plat.audio;
  const bool have = g.scrape >= 0;
  const bool playing = have && audio.is_playing(g.scrape);
  if (!sounding && !playing) return;

  const sfx::ScrapeStep step =
      sfx::scrape_step({g.scrape_vol, g.scrape_pitch, g.buzz_cd}, sounding, playing, speed, delta);
  g.scrape_vol = step.next.db;
  g.scrape_pitch = step.next.pitch;
  g.buzz_cd = step.next.buzz_cd;
  if (have) {
    // Level and rate first, so a restarted loop never opens at the last stroke's settings.
    audio.set_volume_db(g.scrape, g.scrape_vol);
    audio.set_pitch(g.scrape, g.scrape_pitch);
    if (step.start) audio.play(g.scrape);
    if (step.stop) audio.stop(g.scrape);
  }
  if (step.buzz) g._buzz(sfx::BUZZ_MS);
}

}  // namespace

void Game::_make_audio() {
  // The noise in the scrape and the rumble comes from the game-wide generator, so it is fresh
  // every run yet reproducible from one seed.
  const uint64_t noise_seed = run.rand.next_u64();
  sounds.clear();
  players.clear();
  scrape = -1;
  // A replay is heard by no one.
  if (replaying) return;
  const std::vector<sfx::Sound> all = sfx::make_all(noise_seed);
  for (const sfx::Sound& s : all) {
    sounds[s.name] = s.pcm;
    const int id = plat.audio.make_player(s.pcm, s.rate, s.loop);
    if (id < 0) continue;  // no device: the sound stays unplayed
    plat.audio.set_volume_db(id, 0.0);
    plat.audio.set_pitch(id, 1.0);
    players[s.name] = id;
  }
  scrape_vol = sfx::SCRAPE_REST_DB;
  scrape_pitch = 1.0;
  if (auto it = players.find("scrape"); it != players.end()) {
    scrape = it->second;
    plat.audio.set_volume_db(scrape, scrape_vol);
  }
}

void Game::_sfx(const std::string& name) {
  // Playing again restarts the sound, so one sound never piles up on itself.
  if (auto it = players.find(name); it != players.end()) plat.audio.play(it->second);
}

void Game::_buzz(int ms) {
  if (buzz_on && plat.device.is_mobile()) plat.device.vibrate(ms);
}

void Game::_update_feedback(double delta) {
  _spray_step(delta);
  scrape_step(*this, delta);
}
