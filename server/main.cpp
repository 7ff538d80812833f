// quellmark-server: the score service; or with `feedback` the newest feedback,
// and with `remove`, `bar` and `backup` an operator's tools for a bad day.
#include <malloc.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/core/clean_text.h"
#include "server/board_cache.h"
#include "server/options.h"
#include "server/replay_check.h"
#include "server/rules.h"
#include "server/service.h"
#include "server/store.h"

namespace {

// Terminal control sequences in a message could rewrite the operator's screen.
std::string printable(const std::string& s, const char* newline) {
  std::string out;
  for (char c : platform::clean_text(s, {.controls_as_spaces = true, .keep_newlines = true})) {
    if (c == '\n') {
      out += newline;
    } else {
      out += c;
    }
  }
  return out;
}

int print_feedback(server::Store& store, int count) {
  const auto rows = store.feedback(count);
  if (!rows) {
    std::fprintf(stderr, "quellmark-server: cannot read the feedback\n");
    return 1;
  }
  if (rows->empty()) std::printf("No feedback yet.\n");
  for (const auto& r : *rows) {
    const std::time_t secs = std::time_t(r.posted_us / 1000000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &tm);
    std::printf("%s  %s %s  %s\n    %s\n\n", when, printable(r.game, " ").c_str(),
                printable(r.version, " ").c_str(), printable(r.info, " ").c_str(),
                printable(r.text, "\n    ").c_str());
  }
  return 0;
}

int remove_row(server::Store& store, const server::Options& o) {
  const auto removed = store.remove(server::GAME_ID, o.board, o.player);
  if (!removed) {
    std::fprintf(stderr, "quellmark-server: cannot remove: the database did not answer\n");
    return 1;
  }
  if (removed->rows == 0) {
    std::printf("%s has no time on %s; nothing removed", o.player.c_str(), o.board.c_str());
  } else {
    std::printf("removed %s's time on %s", o.player.c_str(), o.board.c_str());
  }
  std::printf(" (%lld kept run%s removed)\n", (long long)removed->runs,
              removed->runs == 1 ? "" : "s");
  std::printf("Running services drop it from their boards within their --cache-seconds.\n");
  return 0;
}

int bar_player(server::Store& store, const server::Options& o, int64_t now_us) {
  const auto changed = store.set_barred(o.player, !o.undo, now_us);
  if (!changed) {
    std::fprintf(stderr, "quellmark-server: cannot %s: the database did not answer\n",
                 o.undo ? "lift the bar" : "bar");
    return 1;
  }
  if (o.undo) {
    std::printf(*changed ? "%s may post again\n" : "%s was not barred; nothing changed\n",
                o.player.c_str());
  } else {
    std::printf(*changed ? "barred %s: their posts are kept off the boards from now on\n"
                         : "%s was already barred; nothing changed\n",
                o.player.c_str());
  }
  return 0;
}

int backup(const server::Options& o) {
  if (server::is_postgres_url(o.db)) {
    std::fprintf(stderr,
                 "quellmark-server: backup copies SQLite files; for PostgreSQL use pg_dump, such "
                 "as: pg_dump -Fc -f %s '%s'\n",
                 o.backup_to.c_str(), server::shown_db(o.db).c_str());
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::exists(o.db, ec)) {
    std::fprintf(stderr, "quellmark-server: there is no database %s\n", o.db.c_str());
    return 1;
  }
  if (std::filesystem::exists(o.backup_to, ec)) {
    std::fprintf(stderr, "quellmark-server: %s is there already; not overwritten\n",
                 o.backup_to.c_str());
    return 1;
  }
  std::string error;
  if (!server::backup_sqlite(o.db, o.backup_to, error)) {
    std::fprintf(stderr, "quellmark-server: cannot back up %s to %s: %s\n", o.db.c_str(),
                 o.backup_to.c_str(), error.c_str());
    std::filesystem::remove(o.backup_to, ec);
    return 1;
  }
  const auto size = std::filesystem::file_size(o.backup_to, ec);
  std::printf("backed up %s to %s (%llu bytes)\n", o.db.c_str(), o.backup_to.c_str(),
              (unsigned long long)(ec ? 0 : size));
  return 0;
}

int64_t system_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const char* env_lookup(const char* name) {
  return std::getenv(name);
}

}  // namespace

int main(int argc, char** argv) {
  // glibc gives each busy thread a malloc arena of its own; with dozens of
  // request threads, what they keep adds up to more than a big board's ranks.
  // Four shared arenas (each thread still has a small cache of its own) cost
  // no request rate here (bench/server_ratio.sh) and keep the service's memory
  // to what it holds. MALLOC_ARENA_MAX still decides when set.
  if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 4);
  std::string error;
  const auto opts =
      server::parse_options(std::vector<std::string>(argv + 1, argv + argc), error, env_lookup);
  if (!opts) {
    std::fprintf(stderr, "quellmark-server: %s\nTry quellmark-server --help.\n", error.c_str());
    return 2;
  }
  if (opts->mode == server::Options::Mode::Help) {
    std::fputs(server::usage_text(), stdout);
    return 0;
  }
  if (opts->mode == server::Options::Mode::Version) {
    std::printf("quellmark-server %s\n", QUELLMARK_VERSION);
    return 0;
  }

  // SIGINT and SIGTERM are waited for by one thread, which stops the service.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (opts->mode == server::Options::Mode::Backup) return backup(*opts);

  std::unique_ptr<server::Store> store = server::open_store(opts->db, opts->db_connections, error);
  if (!store) {
    std::fprintf(stderr, "quellmark-server: cannot open %s: %s\n",
                 server::shown_db(opts->db).c_str(), error.c_str());
    return 1;
  }
  if (opts->mode == server::Options::Mode::Feedback)
    return print_feedback(*store, opts->feedback_count);
  if (opts->mode == server::Options::Mode::Remove) return remove_row(*store, *opts);
  // The one clock of boards, dates and kept runs.
  server::ServiceConfig config = opts->service;
  config.clock = opts->clock_start_us ? server::clock_from(*opts->clock_start_us) : system_now_us;
  if (opts->clock_start_us)
    std::fprintf(stderr, "quellmark-server: the clock starts at %s (QUELLMARK_SERVER_CLOCK)\n",
                 std::getenv("QUELLMARK_SERVER_CLOCK"));
  if (opts->mode == server::Options::Mode::Bar) return bar_player(*store, *opts, config.clock());
  store = server::with_board_cache(std::move(store), opts->cache_seconds, config.clock);

  // Every daily post that carries its run is checked by replaying it.
  config.verifier = std::make_shared<server::ReplayCheck>(opts->replay);
  server::Service service(*store, config);
  const int port = service.bind(opts->host, opts->port, error);
  if (port < 0) {
    std::fprintf(stderr, "quellmark-server: %s\n", error.c_str());
    return 1;
  }
  int metrics_port = -1;
  if (opts->metrics) {
    metrics_port = service.bind_metrics(opts->metrics_host, opts->metrics_port, error);
    if (metrics_port < 0) {
      std::fprintf(stderr, "quellmark-server: %s (--metrics-listen off turns it off)\n",
                   error.c_str());
      return 1;
    }
  }
  const bool tls = !opts->service.cert_file.empty();
  const bool v6 = opts->host.find(':') != std::string::npos;
  std::fprintf(stderr, "quellmark-server %s: listening on %s://%s%s%s:%d, scores in %s\n",
               QUELLMARK_VERSION, tls ? "https" : "http", v6 ? "[" : "", opts->host.c_str(),
               v6 ? "]" : "", port, server::shown_db(opts->db).c_str());
  if (metrics_port > 0) {
    const bool mv6 = opts->metrics_host.find(':') != std::string::npos;
    std::fprintf(stderr, "quellmark-server: metrics at http://%s%s%s:%d/metrics\n", mv6 ? "[" : "",
                 opts->metrics_host.c_str(), mv6 ? "]" : "", metrics_port);
  }
  std::thread waiter([&service, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    service.stop();
  });
  const bool ok = service.run();
  if (!ok) {
    std::fprintf(stderr, "quellmark-server: the listener failed\n");
  }
  // Wake the waiting thread if the service ended on its own.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  std::fprintf(stderr, "quellmark-server: stopped\n");
  return ok ? 0 : 1;
}
