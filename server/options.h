// The command line of quellmark-server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/replay_check.h"
#include "server/service.h"

namespace server {

struct Options {
  enum class Mode { Serve, Feedback, Remove, Bar, Backup, Help, Version };
  Mode mode = Mode::Serve;
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string db;
  int db_connections = 16;
  int cache_seconds = 5;    // how old a board's order in memory may grow; 0 = none
  int feedback_count = 20;  // entries printed by `feedback`
  // Where /metrics answers; by default loopback on its own port (a free one
  // when the service's port is chosen free). Off: no metrics listener.
  bool metrics = true;
  std::string metrics_host = "127.0.0.1";
  int metrics_port = 9464;
  bool metrics_port_given = false;
  std::string board, player;  // `remove` and `bar`
  bool undo = false;          // `bar --undo`
  std::string backup_to;      // `backup --to`
  // QUELLMARK_SERVER_CLOCK, for tests only: the service's clock starts at this
  // time (microseconds since 1970, UTC) and runs on from there.
  std::optional<int64_t> clock_start_us;
  ServiceConfig service;
  ReplayCheckConfig replay;  // how daily posts are checked by their runs
};

// Looks up an environment variable; null when unset.
using EnvLookup = const char* (*)(const char*);

// Reads the arguments after the program name, and for each option not on the
// command line its QUELLMARK_SERVER_<OPTION> environment variable (--db-connections
// as QUELLMARK_SERVER_DB_CONNECTIONS; a switch such as --trust-proxy is on when
// its variable is 1, true or yes). On a mistake returns nothing and says what is
// wrong in error (the program then exits with status 2). QUELLMARK_SERVER_CLOCK
// (2027-01-03T13:00:00Z), for tests only, has no option of its own.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error,
                                     EnvLookup env = nullptr);

// The environment variable that stands for an option: "--cache-seconds" is
// QUELLMARK_SERVER_CACHE_SECONDS.
std::string env_name(const std::string& flag);

const char* usage_text();

// The --db value fit for a log line: passwords in a URL are shown as ***.
std::string shown_db(const std::string& db);

}  // namespace server
