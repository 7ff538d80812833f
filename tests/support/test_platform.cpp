// The test platform; see test_platform.h.
#include "tests/support/test_platform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/cairo/cairo_canvas.h"

namespace testsupport {

std::string FakeClock::utc_date(int64_t t) {
  std::time_t tt = std::time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

int RecordingAudio::make_player(const std::vector<int16_t>& pcm, int rate, bool loop) {
  players.push_back(Player{pcm, rate, loop});
  return int(players.size()) - 1;
}
void RecordingAudio::play(int id) {
  if (id < 0 || id >= int(players.size())) return;
  players[size_t(id)].playing = true;
  players[size_t(id)].plays += 1;
  played.push_back(id);
}
void RecordingAudio::stop(int id) {
  if (id >= 0 && id < int(players.size())) players[size_t(id)].playing = false;
}
bool RecordingAudio::is_playing(int id) {
  return id >= 0 && id < int(players.size()) && players[size_t(id)].playing;
}
void RecordingAudio::set_volume_db(int id, double db) {
  if (id >= 0 && id < int(players.size())) players[size_t(id)].volume_db = db;
}
void RecordingAudio::set_pitch(int id, double scale) {
  if (id >= 0 && id < int(players.size())) players[size_t(id)].pitch = scale;
}

std::vector<uint8_t> FakeDevice::secure_random(size_t n) {
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = next_byte++;
  return out;
}

int RecordingHttp::send(const platform::HttpRequest& req, Callback done) {
  Sent s{req, std::move(done), int(sent.size()) + 1};
  sent.push_back(std::move(s));
  return sent.back().id;
}
void RecordingHttp::cancel(int id) {
  for (auto& s : sent)
    if (s.id == id) s.cancelled = true;
}
void RecordingHttp::reply(int id, int status, const std::string& body,
                          std::vector<std::pair<std::string, std::string>> headers) {
  for (auto& s : sent) {
    if (s.id == id && !s.cancelled && s.done) {
      auto cb = std::move(s.done);
      s.done = nullptr;
      platform::HttpResponse r;
      r.status = status;
      r.body = body;
      r.headers = std::move(headers);
      cb(r);
      return;
    }
  }
}

int RecordingHttp::open_request(const std::string& method) const {
  for (auto it = sent.rbegin(); it != sent.rend(); ++it)
    if (it->req.method == method && !it->cancelled && it->done) return it->id;
  return 0;
}

bool TestConsole::has_line_starting(const std::string& prefix) const {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

TestPlatform::TestPlatform(const std::string& parent_dir) : parent(parent_dir) {
  std::string tmpl = parent + "/quellmark-test-XXXXXX";
  const char* made = mkdtemp(tmpl.data());
  dir = made ? made : parent;
  files = std::make_unique<platform::DiskFiles>(dir);
  graphics = std::make_unique<platform::CairoGraphics>();
}

TestPlatform::~TestPlatform() {
  files->wait_saves();  // the writer would make the folder again
  std::error_code ec;
  if (dir.rfind(parent + "/quellmark-test-", 0) == 0) std::filesystem::remove_all(dir, ec);
}

platform::Platform TestPlatform::platform() {
  return platform::Platform{clock, *files, audio, http, device, *graphics, console, frames};
}

TestGame::TestGame(std::vector<std::string> args) : plat(tp.platform()) {
  game = std::make_unique<Game>(plat);
  game->startup(args);
}

void TestGame::frames(int n, double delta) {
  for (int k = 0; k < n && !tp.console.exit_requested; ++k) {
    game->process(delta);
    ++tp.frames;
  }
}

}  // namespace testsupport
