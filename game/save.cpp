// Saving and loading the game: one Zstandard-compressed MessagePack record
// in "save.dat". The frame takes the snapshot and encodes it; the platform's
// writer thread puts it on disk with the older generations kept beside it,
// and what became of it comes back here on the main thread. Loading tries the
// generations newest first, sets aside every one that does not load, rebuilds
// the job from its seed, puts the snow back and pays the Kyles for the time
// the game was closed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "game/game.h"
#include "platform/core/strfmt.h"
#include "platform/record/record.h"
#include "sim/daily.h"
#include "sim/format.h"
#include "sim/money.h"

using nlohmann::json;
using platform::strfmt;

namespace {

// A save holds the grid plus a few hundred bytes; anything much larger is not ours.
constexpr size_t MAX_SAVE_BYTES = 4 * 1024 * 1024;
constexpr size_t GRID = size_t(game::GW) * size_t(game::GH);

std::vector<uint8_t> pack_grid(const std::vector<int32_t>& snow) {
  std::vector<uint8_t> out(snow.size() * 4);
  for (size_t i = 0; i < snow.size(); ++i) {
    const uint32_t v = uint32_t(snow[i]);
    out[4 * i] = uint8_t(v);
    out[4 * i + 1] = uint8_t(v >> 8);
    out[4 * i + 2] = uint8_t(v >> 16);
    out[4 * i + 3] = uint8_t(v >> 24);
  }
  return out;
}

int32_t unpack_cell(const std::vector<uint8_t>& bytes, size_t i) {
  const uint32_t v = uint32_t(bytes[4 * i]) | (uint32_t(bytes[4 * i + 1]) << 8) |
                     (uint32_t(bytes[4 * i + 2]) << 16) | (uint32_t(bytes[4 * i + 3]) << 24);
  return int32_t(v);
}

bool has_int(const json& r, const char* key) {
  return r.contains(key) && r[key].is_number_integer();
}
bool has_number(const json& r, const char* key) {
  return r.contains(key) && r[key].is_number();
}
bool has_bool(const json& r, const char* key) {
  return r.contains(key) && r[key].is_boolean();
}

int64_t int_or(const json& r, const char* key, int64_t fallback) {
  return has_int(r, key) ? r[key].get<int64_t>() : fallback;
}
double number_or(const json& r, const char* key, double fallback) {
  if (!has_number(r, key)) return fallback;
  const double v = r[key].get<double>();
  return std::isfinite(v) ? v : fallback;
}
bool bool_or(const json& r, const char* key, bool fallback) {
  return has_bool(r, key) ? r[key].get<bool>() : fallback;
}

std::vector<bool> flags_of(const json& r, const char* key) {
  std::vector<bool> out;
  if (!r.contains(key) || !r[key].is_array()) return out;
  for (const auto& v : r[key]) out.push_back(v.is_boolean() && v.get<bool>());
  return out;
}

// The keys without a default must be there with the right types, or the file
// is treated as no save at all.
bool record_is_complete(const json& r) {
  return has_int(r, "job_idx") && has_int(r, "seed") && has_number(r, "cash") &&
         has_int(r, "tool") && has_int(r, "kyles") && has_int(r, "bribes") && has_bool(r, "done") &&
         r.contains("snow") && r["snow"].is_binary() && r.contains("found") &&
         r["found"].is_array();
}

// A file an early version of the game wrote: it reads, but its record is
// from before the oldest version this one loads (or has no version at all).
bool is_from_an_old_version(const std::string& bytes) {
  if (bytes.size() > MAX_SAVE_BYTES) return false;
  const auto raw = platform::zstd_decompress(bytes, MAX_SAVE_BYTES);
  if (!raw) return false;
  const auto parsed = platform::from_msgpack(*raw);
  if (!parsed || !parsed->is_object()) return false;
  if (!parsed->contains("v")) return true;
  return has_int(*parsed, "v") && (*parsed)["v"].get<int64_t>() < 2;
}

}  // namespace

bool Game::_saving_suppressed() const {
  return (selftest && !selftest_save) || !shot_path.empty() || run.job.grid.mountain.empty() ||
         !run.day.daily.empty() || replaying;
}

std::string Game::_save_summary() const {
  // Seeds use the whole unsigned 32-bit range, so they are printed as such.
  return strfmt("job=%d seed=%lld cash=%.2f cleared=%.1f%% kyles=%d book=%d", run.progress.job_idx,
                static_cast<long long>(run.progress.job_seed), run.progress.cash,
                100.0 * (1.0 - double(run.job.grid.snow_left) / double(run.job.grid.snow_total)),
                run.progress.kyles, int(run.career.collection.size()));
}

bool Game::_writes_files() const {
  return !(selftest && !selftest_save) && shot_path.empty();
}

bool Game::_claim_data_dir() {
  if (!_writes_files()) return true;
  if (plat.files.lock_dir() != platform::DirLock::Busy) return true;
  plat.console.print_error("quellmark: the game is already running on " + plat.files.data_dir() +
                           "; close it first");
  plat.console.request_exit(1);
  return false;
}

std::string Game::_save_record() const {
  json found = json::array();
  for (const auto& it : run.job.grid.items) found.push_back(it.found);
  json haz = json::array();
  for (const auto& h : run.job.grid.hazards) haz.push_back(h.hit);
  json coll = json::object();
  for (const auto& [name, v] : run.career.collection) coll[name] = v;
  json r = json::object();
  r["v"] = SAVE_VERSION;
  r["job_idx"] = run.progress.job_idx;
  r["seed"] = int64_t(run.progress.job_seed);
  r["globe"] = run.career.globe;
  r["cash"] = run.progress.cash;
  r["tool"] = run.progress.tool_idx;
  r["kyles"] = run.progress.kyles;
  r["bribes"] = run.progress.bribes;
  r["done"] = run.job.job_done;
  r["snow"] = json::binary(pack_grid(run.job.grid.snow));
  r["found"] = found;
  r["time"] = plat.clock.unix_seconds();
  r["collection"] = coll;
  r["muted"] = muted;
  r["buzz"] = buzz_on;
  r["patterns"] = patterns_on;
  r["calm"] = calm_on;
  r["kyle_rate"] = run.progress.kyle_rate;
  r["rank"] = run.progress.kyle_rank;
  r["hp"] = run.progress.tool_hp;
  r["broken_t"] = run.progress.broken_t;
  r["haz"] = haz;
  r["run_time"] = run.progress.total_time;
  r["fullscreen"] = fullscreen;
  r["window_w"] = window_w;
  r["window_h"] = window_h;
  return platform::to_msgpack(r);
}

std::optional<std::string> Game::_encode_save() const {
  return platform::zstd_compress(_save_record());
}

void Game::_save_game() {
  if (_saving_suppressed() || save_held) return;
  // The frame takes the snapshot; compressing it costs more than the rest of
  // a save, so the writer does that too, from the record alone.
  const uint64_t ticket = plat.files.save_generation(
      SAVE_PATH, [record = _save_record()] { return platform::zstd_compress(record); },
      plat.clock.unix_time());
  if (selftest_save) saves_in_flight.push_back({ticket, _save_summary(), std::nullopt, {}});
}

void Game::_poll_saves() {
  using Status = platform::SaveOutcome::Status;
  for (const platform::SaveOutcome& out : plat.files.take_save_outcomes()) {
    for (SaveInFlight& s : saves_in_flight) {
      if (s.ticket != out.ticket) continue;
      s.status = out.status;
      s.reason = out.reason;
      break;
    }
    if (out.status == Status::Written) {
      save_failure.clear();
    } else if (out.status == Status::Failed) {
      // Told once while the same trouble lasts; every autosave tries again.
      if (save_failure != out.reason)
        plat.console.print_error("quellmark: couldn't save: " + out.detail);
      if (save_failure.empty()) _toast("Couldn't save: " + out.reason);
      save_failure = out.reason;
    }
  }
  // A save still waiting when a newer one comes is merged into it: the newer
  // one carries its changes to disk. A save that is told before an older
  // one's line would read as out of order, so it waits for it.
  size_t told = 0;
  for (; told < saves_in_flight.size() && saves_in_flight[told].status; ++told) {
    const SaveInFlight& s = saves_in_flight[told];
    if (*s.status == Status::Written) {
      plat.console.print_line("saved: " + s.summary);
    } else if (*s.status == Status::Replaced) {
      plat.console.print_line("saved: " + s.summary + " (merged into the next save)");
    } else {
      plat.console.print_line("not saved: " + s.summary + " (" + s.reason + ")");
    }
  }
  saves_in_flight.erase(saves_in_flight.begin(), saves_in_flight.begin() + std::ptrdiff_t(told));
}

void Game::_finish_saves() {
  plat.files.wait_saves();
  _poll_saves();
}

std::string Game::_keep_damaged(const std::string& name) {
  const std::string kept = plat.files.move_aside(name, plat.clock.unix_time());
  if (kept.empty()) {
    plat.console.print_error("quellmark: " + name + " in " + plat.files.data_dir() +
                             " does not load and could not be moved aside");
  } else {
    plat.console.print_error("quellmark: " + name + " in " + plat.files.data_dir() +
                             " does not load; kept as " + kept);
  }
  return kept;
}

std::string Game::_keep_old(const std::string& name) {
  const std::string kept = plat.files.move_aside(name, plat.clock.unix_time(), "old");
  if (kept.empty()) {
    plat.console.print_error("quellmark: " + name + " in " + plat.files.data_dir() +
                             " is from an old version and could not be moved aside");
  } else {
    plat.console.print_error("quellmark: " + name + " in " + plat.files.data_dir() +
                             " is from an old version; kept as " + kept);
  }
  return kept;
}

bool Game::_load_game(bool quiet) {
  // A save still with the writer is the newest there is.
  _finish_saves();
  std::string first_kept;
  bool damaged = false;
  bool loaded = false;
  for (const std::string& name : plat.files.generations(SAVE_PATH)) {
    auto bytes = plat.files.read(name, MAX_SAVE_BYTES);
    if (bytes && _load_save_bytes(*bytes, quiet)) {
      loaded = true;
      break;
    }
    // A save that may not be opened is not damaged: it stays as it is, and
    // this game is not saved, so nothing can take its place.
    if (const std::string why = bytes ? std::string() : plat.files.why_unreadable(name);
        !why.empty()) {
      if (!save_held) _toast("Can't read your save: " + why);
      save_held = true;
      plat.console.print_error("quellmark: can't read " + name + " in " + plat.files.data_dir() +
                               ": " + why);
      break;
    }
    if (!_writes_files()) continue;
    // An old version's game is not this one's to load, nor damaged: it is
    // set aside as it is, without a word to the player.
    if (bytes && is_from_an_old_version(*bytes)) {
      if (_keep_old(name).empty() && !save_held) {
        save_held = true;
        _toast(
            "Your save from an old version couldn't be moved aside, so this game won't be saved.");
      }
      continue;
    }
    // Never written over: it may be all that is left of a long game.
    const std::string kept = _keep_damaged(name);
    if (kept.empty() && !save_held) {
      save_held = true;
      _toast("The damaged save couldn't be moved aside, so this game won't be saved.");
    }
    if (!damaged) first_kept = kept.empty() ? name : kept;
    damaged = true;
  }
  if (damaged) {
    _toast(strfmt("Your save was damaged. It is kept as %s; %s", first_kept.c_str(),
                  loaded ? "the one before it is loaded." : "a new game starts."));
  }
  return loaded;
}

namespace {

// The record of a save file this build can load, or none.
std::optional<json> loadable_record(const std::string& bytes) {
  if (bytes.size() > MAX_SAVE_BYTES) return std::nullopt;
  auto raw = platform::zstd_decompress(bytes, MAX_SAVE_BYTES);
  if (!raw) return std::nullopt;
  auto parsed = platform::from_msgpack(*raw);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  if (int_or(*parsed, "v", 0) < 2 || !record_is_complete(*parsed)) return std::nullopt;
  return parsed;
}

}  // namespace

bool Game::_save_loads(const std::string& bytes) {
  return loadable_record(bytes).has_value();
}

bool Game::_load_save_bytes(const std::string& bytes, bool quiet) {
  // Everything is checked before the first field changes: a file that fails
  // leaves the game exactly as it was.
  const std::optional<json> parsed = loadable_record(bytes);
  if (!parsed) return false;
  const json& r = *parsed;
  const int64_t version = int_or(r, "v", 0);

  int64_t job = r["job_idx"].get<int64_t>();
  if (version < 5) job = OLD_JOB_MAP[std::clamp<int64_t>(job, 0, 4)];
  run.progress.job_idx = int(std::clamp<int64_t>(job, 0, 7));
  run.progress.job_seed = uint32_t(r["seed"].get<int64_t>());
  run.career.globe = int(std::clamp<int64_t>(int_or(r, "globe", 0), 0, 1000000));
  run.progress.cash = number_or(r, "cash", 0.0);
  run.progress.tool_idx = int(std::clamp<int64_t>(r["tool"].get<int64_t>(), 0, 8));
  run.progress.kyles = int(std::clamp<int64_t>(r["kyles"].get<int64_t>(), 0, MAX_KYLES));
  run.progress.bribes = int(std::clamp<int64_t>(r["bribes"].get<int64_t>(), 0, 1000000000));
  if (r.contains("collection") && r["collection"].is_object()) {
    for (const auto& [name, v] : r["collection"].items()) run.career.collection[name] = true;
  }
  muted = bool_or(r, "muted", false);
  buzz_on = bool_or(r, "buzz", true);
  patterns_on = bool_or(r, "patterns", false);
  calm_on = bool_or(r, "calm", false);
  run.progress.kyle_rate = std::max(number_or(r, "kyle_rate", 0.0), 0.0);
  run.progress.kyle_rank = int(std::clamp<int64_t>(int_or(r, "rank", 0), 0, 4));
  run.progress.total_time = std::max(number_or(r, "run_time", 0.0), 0.0);
  // Leaving the daily mountain reloads the save, but the window stays as it is.
  if (!quiet) {
    fullscreen = bool_or(r, "fullscreen", false);
    window_w = int(std::clamp<int64_t>(int_or(r, "window_w", 0), 0, 100000));
    window_h = int(std::clamp<int64_t>(int_or(r, "window_h", 0), 0, 100000));
  }

  _start_job(false);
  const auto& grid = r["snow"].get_binary();
  if (grid.size() == GRID * 4) {
    run.job.grid.snow_left = 0;
    for (int i : run.job.grid.mountain) {
      const int32_t v = std::clamp(unpack_cell(grid, size_t(i)), 0, run.job.grid.depth);
      run.job.grid.snow[size_t(i)] = v;
      run.job.grid.snow_left += v;
    }
    _repaint_all();
  }
  run.progress.tool_hp = std::clamp(number_or(r, "hp", 1.0), 0.0, 1.0);
  run.progress.broken_t = std::max(number_or(r, "broken_t", REPAIR_WAIT), 0.0);
  _set_tool_fx();
  const auto haz = flags_of(r, "haz");
  for (size_t k = 0; k < std::min(haz.size(), run.job.grid.hazards.size()); ++k)
    run.job.grid.hazards[k].hit = haz[k];
  const auto found = flags_of(r, "found");
  for (size_t k = 0; k < std::min(found.size(), run.job.grid.items.size()); ++k) {
    run.job.grid.items[k].found = found[k];
    if (found[k]) run.career.collection[run.job.grid.items[k].name] = true;
  }
  bg_dirty = true;
  if (r["done"].get<bool>()) _finish_job(true);
  if (!quiet) _pay_offline(number_or(r, "time", 0.0));
  plat.console.print_line("loaded save: " + _save_summary());
  return true;
}

void Game::_pay_offline(double saved_time) {
  const double away = plat.clock.unix_seconds() - saved_time;
  // A time away longer than whole seconds in 64 bits can count (or no number
  // at all) comes from a clock as wrong as one set back, and is taken as one.
  const bool believable = away < 0x1p63;
  if (believable && run.progress.kyle_rate > 0.0 && run.progress.kyles >= 1 && away > 60.0) {
    const double earned = std::min(run.progress.kyle_rate * std::min(away, OFFLINE_CAP) * 0.5,
                                   std::numeric_limits<double>::max());
    _earn(run, earned);
    _toast(
        strfmt("While you were gone (%s), the Kyles shoveled %s. One of them quit. He's back now.",
               game::_fmt_time(away).c_str(), game::_fmt(earned).c_str()));
  } else {
    _toast("Welcome back. Dave lost something while you were gone. Shocking.");
  }
}
