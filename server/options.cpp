// Reading quellmark-server's command line.
#include "server/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>

#include "server/rules.h"

namespace server {
namespace {

bool whole_number(const std::string& text, int lo, int hi, int& out) {
  int v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size() || v < lo || v > hi)
    return false;
  out = v;
  return true;
}

bool is_password_key(std::string_view key) {
  if (key.size() != 8) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (std::tolower(uint8_t(key[i])) != "password"[i]) return false;
  return true;
}

}  // namespace

std::string shown_db(const std::string& db) {
  const size_t scheme = db.find("://");
  if (scheme == std::string::npos) return db;
  std::string out = db;
  // user:password@host
  const size_t at = out.rfind('@', out.find('?'));
  if (at != std::string::npos && at > scheme) {
    const size_t colon = out.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
  }
  // ?password=...&...
  const size_t query = out.find('?');
  if (query == std::string::npos) return out;
  for (size_t key = query + 1; key < out.size();) {
    size_t next = out.find('&', key);
    if (next == std::string::npos) next = out.size();
    const size_t eq = out.find('=', key);
    if (eq != std::string::npos && eq < next &&
        is_password_key(std::string_view(out).substr(key, eq - key))) {
      out.replace(eq + 1, next - eq - 1, "***");
      next = eq + 4;
    }
    key = next + 1;
  }
  return out;
}

const char* usage_text() {
  return "Usage: quellmark-server [--listen HOST:PORT] --db DB [options]\n"
         "       quellmark-server feedback --db DB [--count N]\n"
         "       quellmark-server remove --db DB --board BOARD --player ID\n"
         "       quellmark-server bar --db DB --player ID [--undo]\n"
         "       quellmark-server backup --db FILE --to FILE\n"
         "\n"
         "The score service of Quellmark: daily and fastest-globe leaderboards,\n"
         "feedback and the latest version, for the game and its browser build.\n"
         "\n"
         "  --listen HOST:PORT     where to listen (default 127.0.0.1:8080; port 0 picks one)\n"
         "  --db DB                a SQLite file (created if missing), or a\n"
         "                         postgresql://user@host/dbname URL (its password\n"
         "                         from ~/.pgpass, PGPASSFILE or PGPASSWORD)\n"
         "  --cert FILE --key FILE serve HTTPS with this certificate and private key\n"
         "  --web DIR              serve the files of DIR (the browser build) at /\n"
         "  --latest VERSION --download URL [--title TEXT]\n"
         "                         publish the latest version and where to get it\n"
         "  --cors-origin ORIGIN   let pages of this other origin call the API\n"
         "  --trust-proxy          behind a proxy: the client's address is the last\n"
         "                         entry of X-Forwarded-For\n"
         "  --threads N            connections served at once (default 64)\n"
         "  --per-address N        of those, held by one address or IPv6 /64 at once\n"
         "                         (default 8; 0: any; not applied with --trust-proxy)\n"
         "  --db-connections N     database connections at most (default 16)\n"
         "  --cache-seconds N      ranks come from a board's order kept in memory, read\n"
         "                         again from the database after N seconds (default 5;\n"
         "                         0: count in the database on every request)\n"
         "  --rate-address N       API requests per minute per address (default 120)\n"
         "  --rate-player N        score posts per minute per player (default 6)\n"
         "  --rate-feedback N      feedback posts per minute per address (default 2)\n"
         "                         (0 turns a limit off)\n"
         "  --allow-unverified     take daily times posted without the record of their run\n"
         "                         (older games); by default they are refused\n"
         "  --replay-workers N     daily runs replayed at once (default 2)\n"
         "  --replay-seconds N     longest replay of one run (default 5)\n"
         "  --replay-wait N        longest a post waits for a free worker (default 6)\n"
         "  --keep-runs-days N     the records of each daily board's best 100 runs are\n"
         "                         served for N days after their date (default 30)\n"
         "  --quiet                no log line per request\n"
         "  --log-format FORMAT    text (default), combined (the Combined Log Format)\n"
         "                         or json: one line per request\n"
         "  --metrics-listen HOST:PORT\n"
         "                         where GET /metrics answers, in Prometheus's text\n"
         "                         format (default 127.0.0.1:9464; a free port when\n"
         "                         --listen picks one; off: none)\n"
         "  --count N              feedback: how many of the newest entries (default 20)\n"
         "  --board BOARD          remove: the board, as daily:YYYY-MM-DD or globe\n"
         "  --player ID            remove, bar: the player's 16-digit id\n"
         "  --undo                 bar: let the player post again\n"
         "  --to FILE              backup: the new file (an online copy of a SQLite\n"
         "                         database; for PostgreSQL use pg_dump)\n"
         "  --help, --version\n"
         "\n"
         "Every option can also be set in the environment as QUELLMARK_SERVER_ and its\n"
         "name in capitals with _ for -, such as QUELLMARK_SERVER_DB or\n"
         "QUELLMARK_SERVER_TRUST_PROXY=1; the command line wins.\n";
}

namespace {

constexpr const char* SWITCHES[] = {"--trust-proxy", "--quiet", "--require-replay",
                                    "--allow-unverified", "--undo"};
constexpr const char* VALUE_FLAGS[] = {"--listen",
                                       "--db",
                                       "--cert",
                                       "--key",
                                       "--web",
                                       "--latest",
                                       "--download",
                                       "--title",
                                       "--cors-origin",
                                       "--threads",
                                       "--count",
                                       "--rate-player",
                                       "--rate-feedback",
                                       "--rate-address",
                                       "--db-connections",
                                       "--cache-seconds",
                                       "--replay-workers",
                                       "--replay-seconds",
                                       "--replay-wait",
                                       "--keep-runs-days",
                                       "--per-address",
                                       "--log-format",
                                       "--metrics-listen",
                                       "--board",
                                       "--player",
                                       "--to"};

template <size_t N>
bool one_of(const char* const (&list)[N], const std::string& flag) {
  return std::find(std::begin(list), std::end(list), flag) != std::end(list);
}

bool given(const std::vector<std::string>& args, const std::string& flag) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
    return a == flag || a.rfind(flag + "=", 0) == 0;
  });
}

// The options the environment sets and the command line does not, as
// arguments put before the command line's own.
bool from_environment(const std::vector<std::string>& args, EnvLookup env,
                      std::vector<std::string>& out, std::string& error) {
  for (const char* flag : SWITCHES) {
    const char* value = env(env_name(flag).c_str());
    if (!value || given(args, flag)) continue;
    const std::string v = value;
    if (v == "1" || v == "true" || v == "yes") {
      out.push_back(flag);
    } else if (!v.empty() && v != "0" && v != "false" && v != "no") {
      error = env_name(flag) + " wants 1 or 0, not " + v;
      return false;
    }
  }
  for (const char* flag : VALUE_FLAGS) {
    const char* value = env(env_name(flag).c_str());
    if (!value || !*value || given(args, flag)) continue;
    out.push_back(std::string(flag) + "=" + value);
  }
  return true;
}

constexpr const char* CLOCK_VARIABLE = "QUELLMARK_SERVER_CLOCK";

// "YYYY-MM-DDTHH:MM:SSZ", a real time of day on a real date, as microseconds since 1970.
std::optional<int64_t> utc_instant(const std::string& text) {
  constexpr std::string_view SHAPE = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != SHAPE.size()) return std::nullopt;
  for (size_t i = 0; i < SHAPE.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (SHAPE[i] == 'd' ? !digit : text[i] != SHAPE[i]) return std::nullopt;
  }
  const auto num = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
  const std::chrono::year_month_day ymd{std::chrono::year(num(0, 4)),
                                        std::chrono::month(unsigned(num(5, 2))),
                                        std::chrono::day(unsigned(num(8, 2)))};
  const int h = num(11, 2), m = num(14, 2), sec = num(17, 2);
  if (!ymd.ok() || h > 23 || m > 59 || sec > 59) return std::nullopt;
  const auto t = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(m) +
                 std::chrono::seconds(sec);
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string env_name(const std::string& flag) {
  std::string name = "QUELLMARK_SERVER_";
  for (char c : flag.substr(flag.rfind("--", 0) == 0 ? 2 : 0))
    name += c == '-' ? '_' : char(std::toupper(uint8_t(c)));
  return name;
}

std::optional<Options> parse_options(const std::vector<std::string>& command_line,
                                     std::string& error, EnvLookup env) {
  Options o;
  size_t i = 0;
  std::vector<std::string> args = command_line;
  if (!args.empty()) {
    const std::string& command = args[0];
    if (command == "feedback") o.mode = Options::Mode::Feedback;
    if (command == "remove") o.mode = Options::Mode::Remove;
    if (command == "bar") o.mode = Options::Mode::Bar;
    if (command == "backup") o.mode = Options::Mode::Backup;
    if (o.mode != Options::Mode::Serve) i = 1;
  }
  if (env) {
    if (const char* start = env(CLOCK_VARIABLE); start && *start) {
      o.clock_start_us = utc_instant(start);
      if (!o.clock_start_us) {
        error = std::string(CLOCK_VARIABLE) + " wants a time such as 2027-01-03T13:00:00Z, not " +
                start;
        return std::nullopt;
      }
    }
    std::vector<std::string> extra;
    if (!from_environment(args, env, extra, error)) return std::nullopt;
    args.insert(args.begin() + long(i), extra.begin(), extra.end());
  }
  const auto fail = [&](const std::string& why) {
    error = why;
    return std::nullopt;
  };
  for (; i < args.size(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> inline_value;
    if (const size_t eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = flag.substr(eq + 1);
      flag.resize(eq);
    }
    if (flag == "--help" || flag == "-h") {
      o.mode = Options::Mode::Help;
      return o;
    }
    if (flag == "--version") {
      o.mode = Options::Mode::Version;
      return o;
    }
    if (one_of(SWITCHES, flag)) {
      if (inline_value) return fail(flag + " takes no value");
      if (flag == "--trust-proxy") o.service.trust_proxy = true;
      if (flag == "--quiet") o.service.log_requests = false;
      if (flag == "--allow-unverified") o.replay.allow_unverified = true;
      if (flag == "--undo") o.undo = true;
      // --require-replay is what every daily post gets now; units that name it still start.
      continue;
    }
    if (!one_of(VALUE_FLAGS, flag))
      return fail((flag.rfind("-", 0) == 0 ? "unknown option " : "unknown argument ") + flag);
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail(flag + " needs a value");
    }
    int n = 0;
    const auto rate = [&](double& out) {
      if (!whole_number(value, 0, 1000000000, n)) return false;
      out = n;
      return true;
    };
    if (flag == "--listen") {
      if (!split_listen(value, o.host, o.port))
        return fail("--listen wants HOST:PORT, not " + value);
    } else if (flag == "--db") {
      o.db = value;
    } else if (flag == "--cert") {
      o.service.cert_file = value;
    } else if (flag == "--key") {
      o.service.key_file = value;
    } else if (flag == "--web") {
      o.service.web_dir = value;
    } else if (flag == "--latest") {
      o.service.latest_version = value;
    } else if (flag == "--download") {
      o.service.download_url = value;
    } else if (flag == "--title") {
      o.service.latest_title = value;
    } else if (flag == "--cors-origin") {
      o.service.cors_origin = value;
    } else if (flag == "--threads") {
      if (!whole_number(value, 1, 4096, o.service.threads))
        return fail("--threads wants 1 to 4096");
    } else if (flag == "--per-address") {
      if (!whole_number(value, 0, 4096, o.service.connections_per_address))
        return fail("--per-address wants 0 to 4096");
    } else if (flag == "--db-connections") {
      if (!whole_number(value, 1, 1024, o.db_connections))
        return fail("--db-connections wants 1 to 1024");
    } else if (flag == "--cache-seconds") {
      if (!whole_number(value, 0, 3600, o.cache_seconds))
        return fail("--cache-seconds wants 0 to 3600");
    } else if (flag == "--rate-address") {
      if (!rate(o.service.address_per_minute)) return fail("--rate-address wants a whole number");
    } else if (flag == "--rate-player") {
      if (!rate(o.service.player_posts_per_minute))
        return fail("--rate-player wants a whole number");
    } else if (flag == "--rate-feedback") {
      if (!rate(o.service.feedback_per_minute)) return fail("--rate-feedback wants a whole number");
    } else if (flag == "--replay-workers") {
      if (!whole_number(value, 1, 256, o.replay.workers))
        return fail("--replay-workers wants 1 to 256");
    } else if (flag == "--replay-seconds") {
      int secs = 0;
      if (!whole_number(value, 1, 600, secs)) return fail("--replay-seconds wants 1 to 600");
      o.replay.seconds = secs;
    } else if (flag == "--replay-wait") {
      int secs = 0;
      if (!whole_number(value, 1, 600, secs)) return fail("--replay-wait wants 1 to 600");
      o.replay.wait_seconds = secs;
    } else if (flag == "--keep-runs-days") {
      if (!whole_number(value, 1, 3650, o.service.keep_runs_days))
        return fail("--keep-runs-days wants 1 to 3650");
    } else if (flag == "--count") {
      if (!whole_number(value, 1, 100000, o.feedback_count)) return fail("--count wants 1 or more");
    } else if (flag == "--log-format") {
      if (value == "text") {
        o.service.log_format = LogFormat::Text;
      } else if (value == "combined") {
        o.service.log_format = LogFormat::Combined;
      } else if (value == "json") {
        o.service.log_format = LogFormat::Json;
      } else {
        return fail("--log-format wants text, combined or json");
      }
    } else if (flag == "--metrics-listen") {
      o.metrics = value != "off";
      o.metrics_port_given = true;
      if (o.metrics && !split_listen(value, o.metrics_host, o.metrics_port))
        return fail("--metrics-listen wants HOST:PORT or off, not " + value);
    } else if (flag == "--board") {
      if (!board_name_ok(value)) return fail("--board wants daily:YYYY-MM-DD or globe");
      o.board = value;
    } else if (flag == "--player") {
      const auto id = player_id(value);
      if (!id) return fail("--player wants the player's 16 hexadecimal digits");
      o.player = *id;
    } else if (flag == "--to") {
      o.backup_to = value;
    }
  }
  if (!o.metrics_port_given && o.port == 0) o.metrics_port = 0;
  if (o.mode == Options::Mode::Remove && (o.board.empty() || o.player.empty()))
    return fail("remove needs --board and --player");
  if (o.mode == Options::Mode::Bar && o.player.empty()) return fail("bar needs --player");
  if (o.mode == Options::Mode::Backup && o.backup_to.empty()) return fail("backup needs --to");
  if (o.db.empty()) return fail("--db is needed (a SQLite file or a postgresql:// URL)");
  // A libpq keyword string ("host=... password=...") would be taken for a file
  // name, created, and shown in the log with its password.
  std::error_code ec;
  if (o.db.find("://") == std::string::npos && o.db.find('=') != std::string::npos &&
      !std::filesystem::exists(o.db, ec))
    return fail("--db wants a SQLite file or a postgresql:// URL");
  if (o.service.cert_file.empty() != o.service.key_file.empty())
    return fail("--cert and --key go together");
  if (o.service.latest_version.empty() != o.service.download_url.empty())
    return fail("--latest and --download go together");
  if (!o.service.latest_title.empty() && o.service.latest_version.empty())
    return fail("--title needs --latest");
  return o;
}

}  // namespace server
