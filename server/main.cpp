// quellmark-server: the score service, or with `feedback` the newest feedback.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/core/clean_text.h"
#include "server/board_cache.h"
#include "server/options.h"
#include "server/replay_check.h"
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

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto opts = server::parse_options(std::vector<std::string>(argv + 1, argv + argc), error);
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

  std::unique_ptr<server::Store> store = server::open_store(opts->db, opts->db_connections, error);
  if (!store) {
    std::fprintf(stderr, "quellmark-server: cannot open %s: %s\n",
                 server::shown_db(opts->db).c_str(), error.c_str());
    return 1;
  }
  if (opts->mode == server::Options::Mode::Feedback)
    return print_feedback(*store, opts->feedback_count);
  store = server::with_board_cache(std::move(store), opts->cache_seconds);

  // Every daily post that carries its run is checked by replaying it.
  server::ServiceConfig config = opts->service;
  config.verifier = std::make_shared<server::ReplayCheck>(opts->replay);
  server::Service service(*store, config);
  const int port = service.bind(opts->host, opts->port, error);
  if (port < 0) {
    std::fprintf(stderr, "quellmark-server: %s\n", error.c_str());
    return 1;
  }
  const bool tls = !opts->service.cert_file.empty();
  const bool v6 = opts->host.find(':') != std::string::npos;
  std::fprintf(stderr, "quellmark-server %s: listening on %s://%s%s%s:%d, scores in %s\n",
               QUELLMARK_VERSION, tls ? "https" : "http", v6 ? "[" : "", opts->host.c_str(),
               v6 ? "]" : "", port, server::shown_db(opts->db).c_str());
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
