// Writes the seed corpus of every fuzz target into a directory, one folder
// per target, from the files the game itself writes: saves taken as the
// self-test bot plays (the first of each job and each finished job, an older
// version's and a hand-edited one), their records (most without the cell
// grid, which the record target puts back), daily files with names
// and bests, and replies of the shapes the score service sends.
//   fuzz_corpus OUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "fuzz/fuzz_game.h"
#include "game/replay.h"
#include "platform/record/record.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string out_dir;
int written = 0;

void put(const std::string& target, const std::string& name, std::string_view bytes) {
  fs::create_directories(out_dir + "/" + target);
  std::ofstream f(out_dir + "/" + target + "/" + name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  ++written;
}

// A reply seed: the status byte (0 chooses 200, bit 3 the target's own
// choice) followed by the body.
std::string reply(uint8_t first, const std::string& body) {
  return std::string(1, char(first)) + body;
}

std::string record_of(const std::string& save) {
  const auto raw = platform::zstd_decompress(save, 4 * 1024 * 1024);
  return raw ? *raw : std::string();
}

// The saves a self-test writes while the bot plays the first jobs.
std::vector<std::string> game_saves() {
  fuzzing::FuzzGame f({"--selftest", "--selftest-save"});
  std::vector<std::string> saves;
  size_t seen = 0;
  int last_job = -1;
  for (int frame = 0; frame < 60 * 60 * 30 && f.game.run.progress.job_idx < 3; ++frame) {
    f.frames(1);
    const auto& lines = f.tp.console.lines;
    for (; seen < lines.size(); ++seen) {
      if (lines[seen].rfind("saved: ", 0) != 0) continue;
      if (lines[seen].ends_with("(merged into the next save)")) continue;
      if (f.game.run.progress.job_idx == last_job && !f.game.run.job.job_done) continue;
      last_job = f.game.run.progress.job_idx;
      if (auto bytes = f.tp.files->read(Game::SAVE_PATH, 4 * 1024 * 1024)) saves.push_back(*bytes);
    }
  }
  return saves;
}

// A record edited as a file of an older build or a curious player would hold.
std::string edited(const std::string& save, const std::map<std::string, json>& changes) {
  auto rec = platform::from_msgpack(record_of(save));
  if (!rec) return {};
  for (const auto& [key, value] : changes) (*rec)[key] = value;
  return platform::zstd_compress(platform::to_msgpack(*rec)).value_or("");
}

// The record less its cell grid, which the record target puts back.
std::string without_grid(const std::string& record) {
  auto rec = platform::from_msgpack(record);
  if (!rec) return record;
  rec->erase("snow");
  return platform::to_msgpack(*rec);
}

void saves() {
  std::vector<std::string> all = game_saves();
  if (!all.empty()) {
    all.push_back(edited(all.back(), {{"v", 3}, {"job_idx", 3}}));
    all.push_back(edited(all.back(), {{"kyles", 50}, {"globe", 2}, {"muted", true}}));
  }
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string name = "game-" + std::to_string(i);
    put("save", name, all[i]);
    put("save_record", name, without_grid(record_of(all[i])));
    put("record", "save-" + name, all[i]);
    put("record", "record-" + name, record_of(all[i]));
  }
  // One record keeps its grid, so that the grid's own bytes are mutated too.
  if (!all.empty()) put("save_record", "with-grid", record_of(all.front()));
}

void daily_files() {
  fuzzing::FuzzGame f({"--fresh"});
  Game& g = f.game;
  const auto keep = [&](const std::string& name) {
    g._save_daily_info();
    const auto bytes = f.tp.files->read(Game::DAILY_PATH, 1 << 20);
    if (!bytes) return;
    put("daily", name, *bytes);
    put("record", "daily-" + name, *bytes);
  };
  keep("new-player");
  g.daily_info_name = "Vessik";
  g.daily_info_best = {{"2025-01-05", 58.0}, {"2025-01-06", 61.2}};
  keep("named-with-bests");
  g.daily_info_extra = R"({"later":{"key":[1,2.5,"x"]}})";
  g.daily_info_name = "Sir Kyle ü";
  keep("with-unknown-keys");
  Game::ScorePost kept;
  kept.board = "daily:2025-12-29";
  kept.score = 63.9;
  kept.meta = "Resort Rumble";
  kept.version = "dev";
  kept.replay = "a run's record";
  kept.kept = true;
  g.lb_queue.push_back(kept);
  keep("with-a-kept-time");
}

void replies() {
  const json you_row = {{"rank", 57}, {"score", 100.0}};
  const json daily = {{"top",
                       {{{"rank", 1}, {"name", "Vessik"}, {"score", 58.0}},
                        {{"rank", 2}, {"name", "Some Kyle"}, {"score", 61.2}, {"you", true}},
                        {{"rank", 3}, {"name", "Dave"}, {"score", 65.0}}}},
                      {"you", {{"rank", 2}, {"score", 61.2}}},
                      {"total", 3}};
  const json globe = {
      {"top", {{{"rank", 1}, {"name", "Vessik"}, {"score", 3605.5}, {"meta", "Globe 2"}}}},
      {"you", you_row},
      {"total", 57}};
  const json empty = {{"top", json::array()}, {"you", nullptr}, {"total", 0}};
  put("board_reply", "daily", reply(0, daily.dump()));
  put("board_reply", "globe", reply(8, globe.dump()));
  put("board_reply", "empty", reply(8, empty.dump()));
  put("board_reply", "not-found", reply(7, "<html>404</html>"));
  put("post_reply", "ok-selftest", reply(8, R"({"ok":true,"rank":2})"));
  put("post_reply", "ok-board-open", reply(16, R"({"ok":true,"rank":2})"));
  put("post_reply", "busy-selftest", reply(8 | 5, R"({"error":"slow down"})"));
  const json version = {
      {"version", "0.10.1"}, {"title", "Snow day"}, {"url", Game::DOWNLOAD_PREFIX + "x.apk"}};
  put("version_reply", "newer", reply(0, version.dump()));
  put("version_reply", "newer-selftest", reply(8, version.dump()));
  put("feedback_reply", "ok", reply(0, R"({"ok":true})"));
  put("feedback_reply", "slow-down", reply(5, ""));
  for (const auto& [name, body] :
       {std::pair{"daily", daily}, {"globe", globe}, {"version", version}})
    put("record", std::string("reply-") + name, body.dump());
}

}  // namespace

// Records of daily runs: the self-test bot's run of the replay target's date, and the same
// cut short.
void replays() {
  const BotDaily bot = play_bot_daily("2025-01-03");
  const auto raw = unpack_record(bot.record);
  if (!raw) return;
  put("replay", "bot-2025-01-03", *raw);
  put("replay", "bot-cut", raw->substr(0, raw->size() / 3));
  // The service's answer to a fetch of that run, kept and shown.
  const json run = {{"board", "daily:2025-01-03"},
                    {"rank", 1},
                    {"name", "Vessik"},
                    {"score", bot.time},
                    {"meta", "Kyles"},
                    {"version", "dev"},
                    {"replay", platform::base64_encode(bot.record)}};
  put("run_reply", "kept", reply(0, run.dump()));
  put("run_reply", "not-kept", reply(7, R"({"error":"no such run"})"));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  out_dir = argv[1];
  saves();
  daily_files();
  replies();
  replays();
  std::printf("fuzz_corpus: %d seed files in %s\n", written, out_dir.c_str());
  return written > 0 ? 0 : 1;
}
