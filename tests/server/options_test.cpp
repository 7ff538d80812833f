// The service's command line: what it takes and what it refuses.
#include "server/options.h"

#include <gtest/gtest.h>

#include <map>

#include "server/rules.h"

using server::Options;
using server::parse_options;

// Exercises parse_options, which turns a list of arguments, and optionally a variable lookup, into
// an optional Options plus an error string. Accepted inputs are checked field by field. Refused
// ones must give an empty result and a reason, in several places with its exact wording. The tests
// that need an environment fill one static map and pass fake_lookup, which reads it. That map
// outlives each test, so those tests assign it whole at the start and clear it again at the end.
TEST(ServerOptions, TakesTheDocumentedForms) {
  std::string error;
  auto o = parse_options({"--db", "scores.sqlite"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->host, "127.0.0.1");
  EXPECT_EQ(o->port, 8080);
  // Mixes the two spellings, --name=value and --name value. The brackets keep the colons of an
  // IPv6 address apart from the one before the port, so [::1]:0 gives host ::1 and port 0.
  o = parse_options({"--listen=[::1]:0", "--db=postgresql://q@/scores", "--cert", "c.pem", "--key",
                     "k.pem", "--latest", "0.10.1", "--download", "https://x/y.apk",
                     "--rate-player", "0", "--trust-proxy"},
                    error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->host, "::1");
  EXPECT_EQ(o->port, 0);
  EXPECT_EQ(o->service.cert_file, "c.pem");
  EXPECT_EQ(o->service.player_posts_per_minute, 0.0);
  EXPECT_TRUE(o->service.trust_proxy);
  EXPECT_FALSE(o->replay.allow_unverified);
  // --require-replay is what a service does anyway; units that name it still start.
  o = parse_options({"--db", "s.sqlite", "--require-replay", "--replay-workers", "3",
                     "--replay-seconds=4", "--replay-wait", "7"},
                    error);
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->replay.allow_unverified);
  EXPECT_EQ(o->replay.workers, 3);
  EXPECT_EQ(o->replay.seconds, 4.0);
  EXPECT_EQ(o->replay.wait_seconds, 7.0);
  o = parse_options({"--db", "s.sqlite", "--allow-unverified"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->replay.allow_unverified);
  // A command word comes first and picks the mode; the options after it are read as usual.
  o = parse_options({"feedback", "--db", "f.sqlite", "--count", "5"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->mode, Options::Mode::Feedback);
  EXPECT_EQ(o->feedback_count, 5);
  // An unknown option is refused even when --help follows it. On their own, --help and --version
  // succeed without a --db.
  EXPECT_EQ(parse_options({"--bogus", "--help"}, error), std::nullopt);
  EXPECT_EQ(parse_options({"--help"}, error)->mode, Options::Mode::Help);
  EXPECT_EQ(parse_options({"--version"}, error)->mode, Options::Mode::Version);
}

TEST(ServerOptions, RefusesMistakesWithAReason) {
  // The first two rows give no database. The others start with a good --db x, so the refusal has
  // to come from what follows it: a port outside 0 to 65535, a certificate without its key, a
  // value given to a plain switch, and so on.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--db"},
      {"--db", "x", "--listen", "8080"},
      {"--db", "x", "--listen", "host:99999"},
      {"--db", "x", "--listen", "host:-1"},
      {"--db", "x", "--cert", "c.pem"},
      {"--db", "x", "--latest", "1.0"},
      {"--db", "x", "--title", "Snow day"},
      {"--db", "x", "--threads", "0"},
      {"--db", "x", "--rate-address", "lots"},
      {"--db", "x", "--quiet=yes"},
      {"--db", "x", "--require-replay=no"},
      {"--db", "x", "--replay-workers", "0"},
      {"--db", "x", "--replay-seconds", "forever"},
      {"--db", "x", "stray"},
      {"--db", "x", "--frobnicate", "1"},
  };
  for (const auto& args : bad) {
    // Declared inside the loop so that a message left by an earlier row cannot satisfy the check
    // for a non-empty reason.
    std::string error;
    EXPECT_FALSE(parse_options(args, error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty()) << ::testing::PrintToString(args);
  }
}

TEST(ServerOptions, ShowsNoDatabasePassword) {
  // A password can sit after the user name or in the query. Either is replaced by three asterisks
  // while the rest of the URL stays as written, including the case of the key; a repeated password
  // parameter is masked at both places.
  const struct {
    const char* db;
    const char* shown;
  } cases[] = {
      {"scores.sqlite", "scores.sqlite"},
      {"postgresql://q@db/scores", "postgresql://q@db/scores"},
      {"postgresql://q:hunter2@db/scores", "postgresql://q:***@db/scores"},
      {"postgresql://q@db/scores?password=hunter2", "postgresql://q@db/scores?password=***"},
      {"postgres://q@db:5432/s?sslmode=require&PASSWORD=hunter2&connect_timeout=5",
       "postgres://q@db:5432/s?sslmode=require&PASSWORD=***&connect_timeout=5"},
      {"postgresql://q:pw@db/s?password=x&password=y",
       "postgresql://q:***@db/s?password=***&password=***"},
  };
  for (const auto& c : cases) EXPECT_EQ(server::shown_db(c.db), c.shown) << c.db;
  std::string error;
  // The key=value style of connection string is refused, and the message must not repeat the
  // password that was in it.
  EXPECT_FALSE(parse_options({"--db", "host=db password=hunter2"}, error));
  EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
}

namespace {

// A made-up environment for the tests below.
std::map<std::string, std::string>& fake_env() {
  static std::map<std::string, std::string> env;
  return env;
}

// Returns null for a name that is not in the map, which keeps an unset variable distinct from one
// set to an empty string. The pointer refers to the map's own string, so it is good only until
// that entry is changed or cleared.
const char* fake_lookup(const char* name) {
  const auto it = fake_env().find(name);
  return it == fake_env().end() ? nullptr : it->second.c_str();
}

}  // namespace

TEST(ServerOptions, TakesEveryOptionFromTheEnvironmentAndTheCommandLineWins) {
  // The leading dashes go, letters become capitals, inner dashes become underscores, and the
  // prefix is put in front.
  EXPECT_EQ(server::env_name("--db-connections"), "QUELLMARK_SERVER_DB_CONNECTIONS");
  fake_env() = {{"QUELLMARK_SERVER_DB", "/var/lib/q/scores.sqlite"},
                {"QUELLMARK_SERVER_LISTEN", "0.0.0.0:9000"},
                {"QUELLMARK_SERVER_DB_CONNECTIONS", "7"},
                {"QUELLMARK_SERVER_TRUST_PROXY", "1"},
                {"QUELLMARK_SERVER_QUIET", "0"},
                {"QUELLMARK_SERVER_LOG_FORMAT", "json"},
                {"QUELLMARK_SERVER_METRICS_LISTEN", "127.0.0.1:9100"},
                {"QUELLMARK_SERVER_CORS_ORIGIN", ""}};
  std::string error;
  auto o = parse_options({"--listen", "127.0.0.1:8081"}, error, fake_lookup);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->db, "/var/lib/q/scores.sqlite");
  EXPECT_EQ(o->port, 8081);  // the command line wins
  EXPECT_EQ(o->db_connections, 7);
  EXPECT_TRUE(o->service.trust_proxy);
  // The quiet variable has the opposite sense to this field: a value of 0 leaves request logging
  // on.
  EXPECT_TRUE(o->service.log_requests);
  EXPECT_EQ(o->service.log_format, server::LogFormat::Json);
  EXPECT_EQ(o->metrics_port, 9100);
  EXPECT_EQ(o->service.cors_origin, "");
  // After a command's name, too.
  o = parse_options({"bar", "--player", "00000000000000AB", "--undo"}, error, fake_lookup);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->mode, Options::Mode::Bar);
  EXPECT_EQ(o->db, "/var/lib/q/scores.sqlite");
  // The digits were given with a capital AB and are stored in lower case.
  EXPECT_EQ(o->player, "00000000000000ab");
  EXPECT_TRUE(o->undo);
  // A bad value names the variable or the option it came from.
  fake_env()["QUELLMARK_SERVER_TRUST_PROXY"] = "maybe";
  EXPECT_FALSE(parse_options({}, error, fake_lookup));
  EXPECT_EQ(error, "QUELLMARK_SERVER_TRUST_PROXY wants 1 or 0, not maybe");
  // Replaces the bad switch value so that the thread count is the only mistake left. This message
  // names the option although the value came from a variable.
  fake_env()["QUELLMARK_SERVER_TRUST_PROXY"] = "yes";
  fake_env()["QUELLMARK_SERVER_THREADS"] = "0";
  EXPECT_FALSE(parse_options({}, error, fake_lookup));
  EXPECT_EQ(error, "--threads wants 1 to 4096");
  fake_env().clear();
}

TEST(ServerOptions, OperatorCommandsNeedWhatTheyActOn) {
  std::string error;
  auto o = parse_options(
      {"remove", "--db", "s.sqlite", "--board", "daily:2027-01-04", "--player", "0123456789abcdef"},
      error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->mode, Options::Mode::Remove);
  EXPECT_EQ(o->board, "daily:2027-01-04");
  o = parse_options({"backup", "--db", "s.sqlite", "--to", "copy.sqlite"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->backup_to, "copy.sqlite");
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"remove", "--db", "s.sqlite", "--player", "0123456789abcdef"},
       "remove needs --board and --player"},
      {{"remove", "--db", "s.sqlite", "--board", "daily:x", "--player", "0123456789abcdef"},
       "--board wants daily:YYYY-MM-DD or globe"},
      {{"bar", "--db", "s.sqlite", "--player", "42"},
       "--player wants the player's 16 hexadecimal digits"},
      {{"bar", "--db", "s.sqlite"}, "bar needs --player"},
      {{"backup", "--db", "s.sqlite"}, "backup needs --to"},
      {{"--db", "s.sqlite", "--log-format", "xml"}, "--log-format wants text, combined or json"},
      {{"--db", "s.sqlite", "--metrics-listen", "9100"},
       "--metrics-listen wants HOST:PORT or off, not 9100"},
  };
  // The expected messages all differ, so text left in error by the previous row cannot pass for
  // this one.
  for (const auto& [args, why] : bad) {
    EXPECT_FALSE(parse_options(args, error)) << args[0];
    EXPECT_EQ(error, why);
  }
  // A service on a free port has its metrics on a free port too, unless told.
  o = parse_options({"--db", "s.sqlite", "--listen", "127.0.0.1:0"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->metrics_port, 0);
  // With no --listen the service port is the fixed 8080, and the metrics port is fixed as well.
  o = parse_options({"--db", "s.sqlite"}, error);
  EXPECT_EQ(o->metrics_port, 9464);
  o = parse_options({"--db", "s.sqlite", "--metrics-listen", "off"}, error);
  EXPECT_FALSE(o->metrics);
}

// How long kept runs are served, from the command line or the environment, and
// the tests' clock, only from the environment: a real time, or a refusal.
TEST(ServerOptions, TakesTheKeptRunsDaysAndATestClock) {
  std::string error;
  auto o = parse_options({"--db", "s.sqlite"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->service.keep_runs_days, 30);
  EXPECT_FALSE(o->clock_start_us);
  o = parse_options({"--db", "s.sqlite", "--keep-runs-days", "7"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->service.keep_runs_days, 7);
  // 0 and 3651 lie just outside the two ends of the range; a word gets the same message as a
  // number out of range.
  for (const char* bad : {"0", "-1", "3651", "week"}) {
    EXPECT_FALSE(parse_options({"--db", "s.sqlite", "--keep-runs-days", bad}, error)) << bad;
    EXPECT_EQ(error, "--keep-runs-days wants 1 to 3650");
  }
  fake_env() = {{"QUELLMARK_SERVER_DB", "s.sqlite"},
                {"QUELLMARK_SERVER_KEEP_RUNS_DAYS", "12"},
                {"QUELLMARK_SERVER_CLOCK", "2027-01-03T13:00:00Z"}};
  o = parse_options({}, error, fake_lookup);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->service.keep_runs_days, 12);
  // 20821 days after the start of 1970 is 1798934400 seconds, and 13 hours add 46800, giving
  // 1798981200. The field holds microseconds, hence the factor and the 64-bit literal.
  EXPECT_EQ(o->clock_start_us, 1798981200LL * 1000000);
  EXPECT_EQ(server::utc_date(*o->clock_start_us), "2027-01-03");
  // In turn: no time of day, no Z, a 29 February in a year that is not a leap year, hour 24, a
  // space for the T, then a hex-like second and a signed year, which a lenient number reader might
  // let through, and a plain word.
  for (const char* bad :
       {"2027-01-03", "2027-01-03T13:00:00", "2027-02-29T13:00:00Z", "2027-01-03T24:00:00Z",
        "2027-01-03 13:00:00Z", "2027-01-03T13:00:0xZ", "+027-01-03T13:00:00Z", "tomorrow"}) {
    // Only the clock entry changes; the database and the days stay valid, so the refusal is about
    // the clock.
    fake_env()["QUELLMARK_SERVER_CLOCK"] = bad;
    EXPECT_FALSE(parse_options({}, error, fake_lookup)) << bad;
    EXPECT_EQ(error, std::string("QUELLMARK_SERVER_CLOCK wants a time such as "
                                 "2027-01-03T13:00:00Z, not ") +
                         bad);
  }
  // The clock has no option of its own.
  fake_env().clear();
  EXPECT_FALSE(parse_options({"--db", "s.sqlite", "--clock", "2027-01-03T13:00:00Z"}, error));
}
