// The command line of quellmark-server.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/replay_check.h"
#include "server/service.h"

namespace server {

struct Options {
  enum class Mode { Serve, Feedback, Help, Version };
  Mode mode = Mode::Serve;
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string db;
  int db_connections = 16;
  int cache_seconds = 5;    // how old a board's order in memory may grow; 0 = none
  int feedback_count = 20;  // entries printed by `feedback`
  ServiceConfig service;
  ReplayCheckConfig replay;  // how daily posts are checked by their runs
};

// Reads the arguments after the program name. On a mistake returns nothing
// and says what is wrong in error (the program then exits with status 2).
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

const char* usage_text();

// The --db value fit for a log line: passwords in a URL are shown as ***.
std::string shown_db(const std::string& db);

}  // namespace server
