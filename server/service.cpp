// The score service's HTTP side: routes, request checks, limits, CORS, static
// files, health, the request log in its three forms and the metrics listener.
#include "server/service.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "server/guarded_server.h"
#include "server/metrics.h"
#include "server/rate_limit.h"
#include "server/rules.h"
#include "server/static_files.h"
#include "server/transfer.h"

namespace server {
namespace {

using nlohmann::json;

// The request line and headers; the game's and a browser's are well under 2 KB.
constexpr size_t REQUEST_HEAD_MAX_BYTES = 32 * 1024;
constexpr time_t KEEP_ALIVE_S = 2;  // an idle connection holds a worker this long
constexpr size_t KEEP_ALIVE_REQUESTS = 1000;
constexpr size_t LOGGED_PATH_CHARS = 200;
constexpr const char* SETTING_VERSION = "latest_version";
constexpr const char* SETTING_URL = "latest_url";
constexpr const char* SETTING_TITLE = "latest_title";
constexpr int64_t DAY_US = 86400LL * 1000000;
// A game waiting to move is taken at this path and its code; the code is a secret, never logged.
constexpr std::string_view TRANSFER_PATH = "/api/transfer/";

// The path as the log writes it: a transfer's code is left out.
std::string logged_path(const std::string& path) {
  if (path.rfind(TRANSFER_PATH, 0) == 0) return std::string(TRANSFER_PATH) + "-";
  return path;
}

int64_t system_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// When the request on this thread started (the library serves one request
// per thread at a time, from routing to the log line).
thread_local std::chrono::steady_clock::time_point request_start{};

void reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  reply(res, status, json{{"error", why}});
}

void too_many(httplib::Response& res, int64_t wait_s) {
  res.set_header("Retry-After", std::to_string(wait_s));
  refuse(res, 429, "too many requests");
}

// Not an answer about the post: it could not be looked at now, and may come back.
void come_back(httplib::Response& res, int status, int64_t wait_s, const std::string& why) {
  res.set_header("Retry-After", std::to_string(std::max<int64_t>(wait_s, 1)));
  refuse(res, status, why);
}

// Why a request's body cannot be taken, or null when it can.
const char* unreadable_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return "a body needs a Content-Length";
  const bool body_method = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
                           req.method == "DELETE";
  if (body_method && !req.has_header("Content-Length")) return "a body needs a Content-Length";
  return nullptr;
}

// Only JSON is taken: a page elsewhere can make a browser send text/plain
// without asking first, but not application/json.
bool sent_as_json(const httplib::Request& req) {
  std::string type = req.get_header_value("Content-Type");
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return type == "application/json";
}

// The reason given with a reply the library made by itself.
const char* library_reason(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found";
    case 413:
      return "body too large";
    case 414:
      return "address too long";
    default:
      return "request refused";
  }
}

bool is_api(const std::string& path) {
  return path.rfind("/api/", 0) == 0 || path == "/feedback";
}

// What a request is counted under in the metrics (indices into ROUTES and METHODS).
size_t route_of(const httplib::Request& req, bool serves_files) {
  constexpr size_t FILES = ROUTES.size() - 2, OTHER = ROUTES.size() - 1;
  for (size_t i = 0; i < FILES; ++i)
    if (req.path == ROUTES[i]) return i;
  if (req.path.rfind(TRANSFER_PATH, 0) == 0) return TRANSFER_ROUTE;
  if (serves_files && (req.method == "GET" || req.method == "HEAD")) return FILES;
  return OTHER;
}

size_t method_of(const std::string& method) {
  for (size_t i = 0; i + 1 < METHODS.size(); ++i)
    if (method == METHODS[i]) return i;
  return METHODS.size() - 1;
}

// A value inside a quoted field of the Combined Log Format: quotes,
// backslashes and anything outside printable ASCII as \xHH.
std::string quoted_field(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, LOGGED_PATH_CHARS)) {
    const auto b = uint8_t(c);
    if (b >= 0x20 && b < 0x7f && c != '"' && c != '\\') {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

// Tenths of a second as the JSON number of seconds: 60.0, 173.3.
std::string seconds_text(int64_t tenths) {
  char text[32];
  const long long whole = tenths / 10, tenth = tenths % 10;
  std::snprintf(text, sizeof text, "%s%lld.%lld", tenths < 0 && whole == 0 ? "-" : "", whole,
                tenth < 0 ? -tenth : tenth);
  return text;
}

// The buckets of a board's times, each {"count":N,"from":S,"to":S} (the last
// with "to":null), or null when they were not counted.
void append_histogram(std::string& out, const std::optional<TimeHistogram>& histogram) {
  if (!histogram) {
    out += "null";
    return;
  }
  out += '[';
  for (size_t i = 0; i < histogram->buckets.size(); ++i) {
    const TimeBucket& b = histogram->buckets[i];
    if (i > 0) out += ',';
    out += "{\"count\":" + std::to_string(b.count) + ",\"from\":" + seconds_text(b.from_tenths) +
           ",\"to\":" + (b.to_tenths < 0 ? std::string("null") : seconds_text(b.to_tenths)) + '}';
  }
  out += ']';
}

// A rank of the kept runs as the query gives it: 1 to KEPT_RUNS_PER_BOARD in
// plain digits (no sign, leading zero or anything after).
std::optional<int64_t> kept_rank(const std::string& text) {
  if (text.empty() || text.size() > 3 || text[0] == '0') return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > KEPT_RUNS_PER_BOARD) return std::nullopt;
  return n;
}

// A JSON string; text of plain printable ASCII is written as it is, anything
// else through the JSON library (which also mends broken UTF-8).
void append_json_string(std::string& out, const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(),
                                 [](char c) { return uint8_t(c) >= 0x20 && uint8_t(c) < 0x7f; });
  if (!plain) {
    out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// The wall-clock time of a log line, in the form each format wants.
std::string log_time(bool combined) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[64];
  if (combined) {
    std::strftime(text, sizeof text, "%d/%b/%Y:%H:%M:%S +0000", &tm);
    return text;
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(text, sizeof text, "%s.%03dZ", when, int(ms.count()));
  return text;
}

// The methods each of the API's paths answers (HEAD goes where GET does), or
// null for a path it does not have.
const char* api_methods(const std::string& path) {
  if (path == "/api/scores") return "GET, HEAD, POST, OPTIONS";
  if (path == "/api/version" || path == "/api/run") return "GET, HEAD, OPTIONS";
  if (path == "/feedback" || path.rfind(TRANSFER_PATH, 0) == 0 || path == "/api/transfer")
    return "POST, OPTIONS";
  return nullptr;
}

bool method_allowed(const std::string& method, std::string_view allowed) {
  for (size_t at = 0; at < allowed.size();) {
    size_t end = allowed.find(", ", at);
    if (end == std::string_view::npos) end = allowed.size();
    if (allowed.substr(at, end - at) == method) return true;
    at = end + 2;
  }
  return false;
}

// The log stays one line of plain ASCII: any other byte is written as %XX,
// as it would be in an address.
std::string loggable(const std::string& path) {
  std::string out;
  for (char c : path.substr(0, LOGGED_PATH_CHARS)) {
    const auto b = uint8_t(c);
    if (b > 0x20 && b < 0x7f && b != '%') {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    }
  }
  return out;
}

}  // namespace

struct Service::Impl {
  Store& store;
  ServiceConfig cfg;
  std::unique_ptr<GuardedServer> http;
  StaticFiles web_files;                          // the web folder, when one is served
  std::unique_ptr<httplib::Server> metrics_http;  // on its own address, for the operator
  std::thread metrics_thread;
  std::mutex metrics_mutex;  // run() and stop() meet over the thread
  std::atomic<bool> metrics_done{false};
  RateLimiter per_address;
  RateLimiter per_player;
  RateLimiter feedback_per_address;
  RateLimiter feedback_total;  // one bucket, however many addresses send
  RateLimiter transfers_per_address;
  RateLimiter wrong_codes_per_address;          // so that nobody can walk the codes
  std::atomic<int64_t> dropped_day{INT64_MIN};  // when old kept runs were last dropped

  Impl(Store& s, ServiceConfig c)
      : store(s),
        cfg(std::move(c)),
        per_address(cfg.address_per_minute, cfg.address_per_minute / 2.0),
        per_player(cfg.player_posts_per_minute, cfg.player_posts_per_minute),
        feedback_per_address(cfg.feedback_per_minute, cfg.feedback_per_minute + 1.0),
        feedback_total(cfg.feedback_total_per_minute, cfg.feedback_total_per_minute / 2.0),
        transfers_per_address(cfg.transfers_per_hour / 60.0, cfg.transfers_per_hour),
        wrong_codes_per_address(cfg.wrong_codes_per_hour / 60.0, cfg.wrong_codes_per_hour) {
    if (!cfg.clock) cfg.clock = system_now_us;
  }

  // Behind a proxy every request comes from the proxy; it appends the
  // address it saw to X-Forwarded-For, so the last entry is the one to trust.
  // It is read in one form, so that writing one address another way gets no
  // limit of its own; text that is no address counts as the proxy's own.
  std::string client_address(const httplib::Request& req) const {
    if (cfg.trust_proxy) {
      const std::string fwd = req.get_header_value("X-Forwarded-For");
      const size_t comma = fwd.rfind(',');
      const std::string last = comma == std::string::npos ? fwd : fwd.substr(comma + 1);
      if (const auto parsed = parse_address(last)) return address_group(*parsed);
    }
    return address_group(parse_address(req.remote_addr).value_or(req.remote_addr));
  }

  // The client's own address for the log: the proxy's last forwarded entry
  // with --trust-proxy (when it is an address), else the peer's.
  std::string logged_client(const httplib::Request& req) const {
    if (cfg.trust_proxy) {
      const std::string fwd = req.get_header_value("X-Forwarded-For");
      const size_t comma = fwd.rfind(',');
      if (const auto parsed =
              parse_address(comma == std::string::npos ? fwd : fwd.substr(comma + 1)))
        return *parsed;
    }
    return parse_address(req.remote_addr).value_or(req.remote_addr);
  }

  void add_cors(const httplib::Request& req, httplib::Response& res) const {
    if (cfg.cors_origin.empty() || req.get_header_value("Origin") != cfg.cors_origin) return;
    res.set_header("Access-Control-Allow-Origin", cfg.cors_origin);
    res.set_header("Vary", "Origin");
  }

  httplib::Server::HandlerResponse before_routing(const httplib::Request& req,
                                                  httplib::Response& res) {
    request_start = std::chrono::steady_clock::now();
    add_cors(req, res);
    // A method a path does not answer is told so before its body would matter.
    if (const char* allowed = api_methods(req.path);
        allowed && !method_allowed(req.method, allowed)) {
      res.set_header("Allow", allowed);
      // The body, if any, is never read.
      if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
        res.set_header("Connection", "close");
      refuse(res, 405, "method not allowed");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Checked before anything reads the body: the library caps a body only
    // when it comes with a Content-Length, and reads any other whole.
    if (const char* why = unreadable_body(req)) {
      res.set_header("Connection", "close");  // the body is never read
      refuse(res, 411, why);
      return httplib::Server::HandlerResponse::Handled;
    }
    // The library opens a file by the C string of the decoded path, so a NUL
    // would end the name early while the rest chose the content type.
    if (std::any_of(req.path.begin(), req.path.end(), [](char c) { return uint8_t(c) < 0x20; })) {
      if (req.has_header("Content-Length")) res.set_header("Connection", "close");
      refuse(res, 400, "bad request");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!is_api(req.path) && (req.method == "GET" || req.method == "HEAD") &&
        !web_path_ok(req.path)) {
      refuse(res, 404, "not found");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!is_api(req.path) || req.method == "OPTIONS")
      return httplib::Server::HandlerResponse::Unhandled;
    const int64_t wait = per_address.retry_after(client_address(req), cfg.clock());
    if (wait == 0) return httplib::Server::HandlerResponse::Unhandled;
    // The body was not read; the connection cannot carry another request.
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
      res.set_header("Connection", "close");
    too_many(res, wait);
    return httplib::Server::HandlerResponse::Handled;
  }

  // Only the web folder's own files are served (the files' own checks).
  bool web_path_ok(const std::string& path) const {
    return cfg.web_dir.empty() || web_files.path_ok(path);
  }

  void post_score(const httplib::Request& req, httplib::Response& res) {
    const int64_t now = cfg.clock();
    if (!sent_as_json(req)) return refuse(res, 415, "Content-Type must be application/json");
    std::string error;
    auto post = read_score_post(req.body, now, error);
    if (!post) return refuse(res, 400, error);
    if (!board_open_for_posts(post->row.board, now))
      return refuse(res, 422, "that day's board is closed");
    if (post->row.board == "globe" && post->row.tenths < GLOBE_FLOOR_TENTHS)
      return refuse(res, 422, "no globe can be cleared that fast");
    if (const int64_t wait = per_player.retry_after(post->row.player, now))
      return too_many(res, wait);
    if (cfg.verifier) {
      const ReplayVerdict verdict = cfg.verifier->check(*post, client_address(req));
      if (verdict.status == 429 || verdict.status == 503)
        return come_back(res, verdict.status, verdict.retry_after, verdict.reason);
      if (!verdict.accepted()) return refuse(res, 422, verdict.reason);
      post->row.verified = verdict.verified;
      if (!verdict.run.empty()) {
        const auto owner =
            store.claim_run(GAME_ID, post->row.board, verdict.run, post->row.player, now);
        if (!owner) return come_back(res, 503, 5, "storage unavailable");
        if (*owner != post->row.player)
          return refuse(res, 409, "this run was already posted by another player");
      }
    }
    const auto kept = store.submit(post->row);
    if (!kept) return come_back(res, 503, 5, "storage unavailable");
    if (*kept) keep_run_record(*post, now);
    reply(res, 200, json{{"ok", true}});
  }

  // A daily time that became its player's best keeps its run's record while it
  // stands among the board's first rows; a time whose run was not checked keeps
  // none, and the player's older record goes. A failure here costs the record
  // (logged by the store), never the time.
  void keep_run_record(const ScorePost& post, int64_t now) {
    if (!daily_board_date(post.row.board)) return;
    drop_old_runs(now);
    // A row beyond the first hundred keeps no record and pushes none out: nothing to write.
    // (The place comes from the board in memory, where it is held.)
    const RankKey key{post.row.tenths, post.row.posted_us, post.row.player};
    if (const auto ahead = store.ahead_of(GAME_ID, post.row.board, key);
        ahead && *ahead >= int64_t(KEPT_RUNS_PER_BOARD))
      return;
    const bool checked = post.row.verified && post.replay;
    store.keep_run(post.row, checked ? *post.replay : std::string());
  }

  // The first date whose kept runs are still served.
  std::string first_kept_day(int64_t now) const {
    return utc_date(now - int64_t(cfg.keep_runs_days) * DAY_US);
  }

  // Once a day (by the service's clock), at the first post or at start-up: the
  // records of dates past --keep-runs-days go, a few hundred rows by an index.
  void drop_old_runs(int64_t now) {
    const int64_t day = now >= 0 ? now / DAY_US : (now + 1) / DAY_US - 1;
    int64_t last = dropped_day.load();
    if (last == day || !dropped_day.compare_exchange_strong(last, day)) return;
    const std::string first = first_kept_day(now);
    const auto dropped = store.drop_kept_runs_before(first);
    if (!dropped) {
      dropped_day.store(last);  // tried again at the next post
    } else if (*dropped > 0) {
      std::fprintf(stderr, "quellmark-server: dropped %lld kept run%s of days before %s\n",
                   (long long)*dropped, *dropped == 1 ? "" : "s", first.c_str());
    }
  }

  // GET /api/run: the record of a daily board's run at a rank, once the day is
  // over everywhere, so that no run can be copied onto a board that still
  // takes posts.
  void get_run(const httplib::Request& req, httplib::Response& res) {
    for (const char* key : {"game", "board", "rank", "player"})
      if (req.get_param_value_count(key) > 1)
        return refuse(res, 400, std::string(key) + " is given twice");
    if (req.get_param_value("game") != GAME_ID) return refuse(res, 400, "unknown game");
    const std::string board = req.get_param_value("board");
    const auto date = daily_board_date(board);
    if (!date) return refuse(res, 400, "runs are kept of daily boards only");
    const auto rank = kept_rank(req.get_param_value("rank"));
    if (!rank) return refuse(res, 400, "rank must be a whole number from 1 to 100");
    std::optional<std::string> player;
    if (req.has_param("player")) {
      player = player_id(req.get_param_value("player"));
      if (!player) return refuse(res, 400, "player must be 16 hexadecimal digits");
    }
    const int64_t now = cfg.clock();
    if (!daily_board_over(board, now)) return refuse(res, 403, "the day is still on");
    if (*date < first_kept_day(now)) return refuse(res, 404, "no run is kept at that rank");
    const auto row = store.kept_run(GAME_ID, board, *rank);
    if (!row) return come_back(res, 503, 5, "storage unavailable");
    if (!*row || (*row)->record.empty()) return refuse(res, 404, "no run is kept at that rank");
    const KeptRun& run = **row;
    json body{{"board", board},      {"rank", *rank},
              {"name", run.name},    {"score", double(run.tenths) / 10.0},
              {"meta", run.meta},    {"version", run.version},
              {"replay", run.record}};
    if (player) body["you"] = run.player == *player;
    reply(res, 200, body);
  }

  void get_scores(const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("game") != GAME_ID) return refuse(res, 400, "unknown game");
    const std::string board = req.get_param_value("board");
    if (!board_name_ok(board)) return refuse(res, 400, "unknown board");
    std::optional<std::string> player;
    if (req.has_param("player")) {
      player = player_id(req.get_param_value("player"));
      if (!player) return refuse(res, 400, "player must be 16 hexadecimal digits");
    }
    int limit = BOARD_LIMIT_DEFAULT;
    if (req.has_param("limit")) {
      const std::string text = req.get_param_value("limit");
      long long n = 0;
      const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec != std::errc() || p != text.data() + text.size())
        return refuse(res, 400, "limit must be a whole number");
      limit = int(std::clamp<long long>(n, 1, BOARD_LIMIT_MAX));
    }
    const auto top = store.top(GAME_ID, board, limit);
    const auto histogram = store.histogram(GAME_ID, board);
    // Counted with the histogram, the total is its buckets' sum.
    const auto total = histogram && *histogram ? std::optional<int64_t>((*histogram)->total)
                                               : store.total(GAME_ID, board);
    std::optional<std::optional<RankKey>> mine = std::optional<RankKey>();
    if (player) mine = store.find(GAME_ID, board, *player);
    std::optional<int64_t> ahead = 0;
    if (mine && *mine) ahead = store.ahead_of(GAME_ID, board, **mine);
    if (!top || !histogram || !total || !mine || !ahead)
      return come_back(res, 503, 5, "storage unavailable");
    // The most asked reply is written directly, in the form the JSON library
    // would give it (keys in order, times with their tenth).
    std::string body = "{\"histogram\":";
    append_histogram(body, *histogram);
    body += ",\"top\":[";
    int64_t rank = 0;
    for (const auto& e : *top) {
      if (rank > 0) body += ',';
      body += "{\"meta\":";
      append_json_string(body, e.meta);
      body += ",\"name\":";
      append_json_string(body, e.name);
      body += ",\"rank\":" + std::to_string(++rank) + ",\"score\":" + seconds_text(e.tenths) +
              ",\"you\":" + (player && e.player == *player ? "true" : "false") + '}';
    }
    body += "],\"total\":" + std::to_string(*total) + ",\"you\":";
    if (*mine) {
      body += "{\"rank\":" + std::to_string(*ahead + 1) +
              ",\"score\":" + seconds_text((*mine)->tenths) + '}';
    } else {
      body += "null";
    }
    body += '}';
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(body), "application/json");
  }

  void get_version(const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("game") != GAME_ID) return refuse(res, 400, "unknown game");
    const auto version = store.setting(SETTING_VERSION);
    const auto url = store.setting(SETTING_URL);
    const auto title = store.setting(SETTING_TITLE);
    if (!version || !url || !title) return come_back(res, 503, 5, "storage unavailable");
    // No version published yet is an answer, not a fault: a page that asks
    // at every start must not log an error for it.
    if (!*version || !*url) return reply(res, 200, json{{"version", nullptr}});
    json body{{"version", **version}, {"url", **url}};
    if (*title && !(*title)->empty()) body["title"] = **title;
    reply(res, 200, body);
  }

  void post_feedback(const httplib::Request& req, httplib::Response& res) {
    const int64_t now = cfg.clock();
    if (!sent_as_json(req)) return refuse(res, 415, "Content-Type must be application/json");
    std::string error;
    const auto row = read_feedback(req.body, now, error);
    if (!row) return refuse(res, 400, error);
    if (const int64_t wait = feedback_per_address.retry_after(client_address(req), now))
      return too_many(res, wait);
    if (const int64_t wait = feedback_total.retry_after("", now)) return too_many(res, wait);
    if (!store.add_feedback(*row)) return come_back(res, 503, 5, "storage unavailable");
    reply(res, 200, json{{"ok", true}});
  }

  // POST /api/transfer: a game put up to move to another device, under a new code.
  void post_transfer(const httplib::Request& req, httplib::Response& res) {
    const int64_t now = cfg.clock();
    if (!sent_as_json(req)) return refuse(res, 415, "Content-Type must be application/json");
    std::string error;
    auto row = read_transfer(req.body, error);
    if (!row) return refuse(res, error.find("64 KB") != std::string::npos ? 413 : 400, error);
    if (const int64_t wait = transfers_per_address.retry_after(client_address(req), now))
      return too_many(res, wait);
    const std::string code = new_transfer_code();
    if (code.empty()) return come_back(res, 503, 5, "no code could be made");
    row->code_hash = transfer_code_hash(normal_transfer_code(code));
    row->expires_us = now + TRANSFER_LIFE_US;
    if (!store.add_transfer(*row, now)) return come_back(res, 503, 5, "storage unavailable");
    reply(res, 200, json{{"code", code}, {"expires_in", TRANSFER_LIFE_US / 1000000}});
  }

  // POST /api/transfer/CODE: the game waiting under the code, handed out once.
  void take_transfer(const httplib::Request& req, httplib::Response& res) {
    const int64_t now = cfg.clock();
    if (!sent_as_json(req)) return refuse(res, 415, "Content-Type must be application/json");
    const auto body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || body.value("game", json()) != GAME_ID)
      return refuse(res, 400, "unknown game");
    const std::string address = client_address(req);
    if (const int64_t wait = wrong_codes_per_address.wait(address, now)) return too_many(res, wait);
    const std::string code = normal_transfer_code(req.path.substr(TRANSFER_PATH.size()));
    const auto missed = [&](const std::string& why) {
      wrong_codes_per_address.retry_after(address, now);
      refuse(res, 404, why);
    };
    if (code.empty()) return missed("no game waits under that code");
    const auto row = store.take_transfer(GAME_ID, transfer_code_hash(code));
    if (!row) return come_back(res, 503, 5, "storage unavailable");
    if (!*row) return missed("no game waits under that code");
    if ((*row)->expires_us <= now) return missed("that code has run out");
    reply(res, 200,
          json{{"save", (*row)->save}, {"player", (*row)->player}, {"name", (*row)->name}});
  }

  // For a load balancer or a supervisor: whether this instance can serve.
  void get_health(const httplib::Request&, httplib::Response& res) {
    if (!store.healthy()) return come_back(res, 503, 5, "storage unavailable");
    reply(res, 200, json{{"ok", true}});
  }

  // The CORS headers, if the origin may call, were added before routing.
  static void preflight(const httplib::Request&, httplib::Response& res) {
    res.status = 204;
    if (res.has_header("Access-Control-Allow-Origin")) {
      res.set_header("Access-Control-Allow-Methods", "GET, POST");
      res.set_header("Access-Control-Allow-Headers", "Content-Type");
      res.set_header("Access-Control-Max-Age", "86400");
    }
  }

  void log(const httplib::Request& req, const httplib::Response& res) {
    // After a refusal the rest of the request may still be on its way; the
    // connection ends rather than read it as the next request.
    if (res.get_header_value("Connection") == "close" || res.status == 400 || res.status == 413 ||
        res.status == 414)
      GuardedServer::close_after_reply();
    double ms = 0.0;
    if (request_start != std::chrono::steady_clock::time_point{}) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                     request_start)
               .count();
    }
    request_start = {};
    metrics().count_request(route_of(req, !cfg.web_dir.empty()), method_of(req.method), res.status,
                            ms / 1000.0);
    if (!cfg.log_requests) return;
    // One write per line, so lines from several threads never interleave.
    const std::string line = log_line(req, res, ms);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  std::string log_line(const httplib::Request& req, const httplib::Response& res, double ms) const {
    char text[64];
    if (cfg.log_format == LogFormat::Text) {
      std::snprintf(text, sizeof text, " %d %.1fms\n", res.status, ms);
      return loggable(req.method) + ' ' + loggable(logged_path(req.path)) + text;
    }
    // The body as sent; a file the library streams says its size in its header.
    size_t bytes = res.body.size();
    if (bytes == 0 && res.has_header("Content-Length"))
      bytes = size_t(std::strtoull(res.get_header_value("Content-Length").c_str(), nullptr, 10));
    const std::string client = logged_client(req);
    const std::string agent = req.get_header_value("User-Agent");
    if (cfg.log_format == LogFormat::Combined) {
      // The duration in seconds follows the standard fields, as a proxy's logs put it.
      std::snprintf(text, sizeof text, "\" %d %zu", res.status, bytes);
      char secs[32];
      std::snprintf(secs, sizeof secs, " %.4f\n", ms / 1000.0);
      return quoted_field(client) + " - - [" + log_time(true) + "] \"" + quoted_field(req.method) +
             ' ' + loggable(logged_path(req.path)) + ' ' + quoted_field(req.version) + text +
             " \"" + quoted_field(req.get_header_value("Referer")) + "\" \"" + quoted_field(agent) +
             '"' + secs;
    }
    json line{{"time", log_time(false)},
              {"client", client},
              {"method", req.method.substr(0, 16)},
              {"path", logged_path(req.path).substr(0, LOGGED_PATH_CHARS)},
              {"status", res.status},
              {"bytes", bytes},
              {"ms", std::round(ms * 1000.0) / 1000.0},
              {"agent", agent.substr(0, LOGGED_PATH_CHARS)}};
    // Bytes that are not UTF-8 become U+FFFD; the line stays valid JSON.
    return line.dump(-1, ' ', true, json::error_handler_t::replace) + '\n';
  }

  bool build(std::string& error) {
    ConnectionLimits limits;
    // Behind a proxy every connection is the proxy's; it limits the clients.
    limits.per_address = cfg.trust_proxy ? 0 : size_t(std::max(0, cfg.connections_per_address));
    limits.request_bytes = REQUEST_HEAD_MAX_BYTES + BODY_MAX_BYTES;
    http = std::make_unique<GuardedServer>(limits);
    if (!cfg.cert_file.empty() && !http->use_tls(cfg.cert_file, cfg.key_file)) {
      error = "cannot load the certificate " + cfg.cert_file + " and key " + cfg.key_file;
      return false;
    }
    http->serve_with_threads(size_t(std::max(1, cfg.threads)));
    // Replies are small and written in pieces; without this, Nagle's delay
    // meets the client's delayed ACK and each reply waits 40 ms.
    http->set_tcp_nodelay(true);
    http->set_payload_max_length(BODY_MAX_BYTES);
    http->set_keep_alive_timeout(KEEP_ALIVE_S);
    http->set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
    http->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return before_routing(req, res);
    });
    http->set_logger(
        [this](const httplib::Request& req, const httplib::Response& res) { log(req, res); });
    // Replies the library makes itself (unknown path, body too large, a
    // malformed request) get a reason too.
    http->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          refuse(res, res.status, library_reason(res.status));
          return httplib::Server::HandlerResponse::Handled;
        }));
    http->set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                   std::exception_ptr) { refuse(res, 500, "internal error"); });
    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    http->Post("/api/scores", [this](Req q, Res r) { post_score(q, r); });
    http->Get("/api/scores", [this](Req q, Res r) { get_scores(q, r); });
    http->Get("/api/version", [this](Req q, Res r) { get_version(q, r); });
    http->Get("/api/run", [this](Req q, Res r) { get_run(q, r); });
    http->Post("/feedback", [this](Req q, Res r) { post_feedback(q, r); });
    http->Post("/api/transfer", [this](Req q, Res r) { post_transfer(q, r); });
    http->Post(R"(/api/transfer/[^/]+)", [this](Req q, Res r) { take_transfer(q, r); });
    http->Get("/healthz", [this](Req q, Res r) { get_health(q, r); });
    http->Options(".*", preflight);
    if (!cfg.web_dir.empty()) {
      if (!web_files.open(cfg.web_dir, error)) return false;
      http->Get(".*", [this](Req q, Res r) { web_files.serve(q, r); });
    }
    return true;
  }

  bool publish(std::string& error) {
    if (cfg.latest_version.empty()) return true;
    if (!store.set_setting(SETTING_VERSION, cfg.latest_version) ||
        !store.set_setting(SETTING_URL, cfg.download_url) ||
        !store.set_setting(SETTING_TITLE, cfg.latest_title)) {
      error = "cannot store the latest version";
      return false;
    }
    return true;
  }
};

Service::Service(Store& store, ServiceConfig config)
    : impl_(std::make_unique<Impl>(store, std::move(config))) {}

Service::~Service() {
  stop();
}

int Service::bind_metrics(const std::string& host, int port, std::string& error) {
  auto& m = impl_->metrics_http;
  m = std::make_unique<httplib::Server>();
  m->new_task_queue = [] { return new httplib::ThreadPool(2); };
  m->Get("/metrics", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(metrics().text(), "text/plain; version=0.0.4; charset=utf-8");
  });
  const int bound = port == 0 ? m->bind_to_any_port(host) : m->bind_to_port(host, port) ? port : -1;
  if (bound <= 0) {
    error = "cannot listen for metrics on " + host + ":" + std::to_string(port);
    m.reset();
    return -1;
  }
  return bound;
}

int Service::bind(const std::string& host, int port, std::string& error) {
  if (!impl_->build(error) || !impl_->publish(error)) return -1;
  impl_->drop_old_runs(impl_->cfg.clock());
  if (port == 0) {
    const int bound = impl_->http->bind_to_any_port(host);
    if (bound <= 0) error = "cannot listen on " + host;
    return bound > 0 ? bound : -1;
  }
  if (!impl_->http->bind_to_port(host, port)) {
    error = "cannot listen on " + host + ":" + std::to_string(port);
    return -1;
  }
  return port;
}

bool Service::run() {
  if (!impl_->http) return false;
  {
    std::lock_guard lock(impl_->metrics_mutex);
    if (impl_->metrics_http && !impl_->metrics_thread.joinable())
      impl_->metrics_thread = std::thread([impl = impl_.get()] {
        impl->metrics_http->listen_after_bind();
        impl->metrics_done = true;
      });
  }
  return impl_->http->listen_after_bind();
}

bool Service::running() const {
  return impl_->http && impl_->http->is_running();
}

void Service::stop() {
  if (!impl_) return;
  if (impl_->http) impl_->http->stop();
  std::lock_guard lock(impl_->metrics_mutex);
  if (!impl_->metrics_thread.joinable()) return;
  // The library forgets a stop that comes before its loop began: wait for the
  // loop (it begins at once, the socket being bound) or for its end.
  while (!impl_->metrics_http->is_running() && !impl_->metrics_done)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->metrics_http->stop();
  if (impl_->metrics_thread.joinable()) impl_->metrics_thread.join();
}

std::function<int64_t()> clock_from(int64_t start_us) {
  const auto began = std::chrono::steady_clock::now();
  return [start_us, began] {
    return start_us + std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - began)
                          .count();
  };
}

bool split_listen(const std::string& text, std::string& host, int& port) {
  size_t colon;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    host = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
  }
  const std::string digits = text.substr(colon + 1);
  int p = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), p);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || p < 0 ||
      p > 65535)
    return false;
  port = p;
  return !host.empty();
}

}  // namespace server
