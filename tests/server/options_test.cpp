// The service's command line: what it takes and what it refuses.
#include "server/options.h"

#include <gtest/gtest.h>

using server::Options;
using server::parse_options;

TEST(ServerOptions, TakesTheDocumentedForms) {
  std::string error;
  auto o = parse_options({"--db", "scores.sqlite"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->host, "127.0.0.1");
  EXPECT_EQ(o->port, 8080);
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
  o = parse_options({"feedback", "--db", "f.sqlite", "--count", "5"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->mode, Options::Mode::Feedback);
  EXPECT_EQ(o->feedback_count, 5);
  EXPECT_EQ(parse_options({"--bogus", "--help"}, error), std::nullopt);
  EXPECT_EQ(parse_options({"--help"}, error)->mode, Options::Mode::Help);
  EXPECT_EQ(parse_options({"--version"}, error)->mode, Options::Mode::Version);
}

TEST(ServerOptions, RefusesMistakesWithAReason) {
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
    std::string error;
    EXPECT_FALSE(parse_options(args, error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty()) << ::testing::PrintToString(args);
  }
}

TEST(ServerOptions, ShowsNoDatabasePassword) {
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
  EXPECT_FALSE(parse_options({"--db", "host=db password=hunter2"}, error));
  EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
}
