// The tests' own PostgreSQL cluster.
#include "tests/server/pg_cluster.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/core/strfmt.h"

namespace testpg {
namespace {

// Runs a throwaway PostgreSQL server for the tests and hands out connection URLs to new, empty
// databases on it. The first call to fresh_database starts the server, and a failed start is
// remembered rather than tried again. All the functions outside the unnamed namespace go through
// the single object in cluster() and refuse to act until a start has succeeded. At the end of the
// run the server is stopped and its folder deleted.
std::string bin_dir() {
  if (const char* env = std::getenv("QUELLMARK_PG_BIN")) return env;
  return "/usr/lib/postgresql/15/bin";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Owns the temporary folder and the server in it. running_ means that start() succeeded, not that
// the server is up now: halt() leaves it true, so that resume() is still allowed afterwards.
class Cluster {
 public:
  ~Cluster() { stop(); }

  bool start(std::string& error) {
    const std::string bin = bin_dir();
    if (!std::filesystem::exists(bin + "/initdb")) {
      error = "no PostgreSQL 15 in " + bin + " (scripts/setup.sh installs it)";
      return false;
    }
    // A short path under /tmp: the socket's path must fit in 107 bytes, and
    // the unprivileged user must be able to reach it.
    char dir_template[] = "/tmp/qlpg.XXXXXX";
    // mkdtemp writes the unique name over the X characters, so it needs a writable array.
    if (!mkdtemp(dir_template)) {
      error = "mkdtemp failed";
      return false;
    }
    dir_ = dir_template;
    // PostgreSQL refuses to run as root, so in that case the folder goes to nobody and the
    // commands run as that user.
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        error = "cannot hand " + dir_ + " to the user nobody";
        return false;
      }
      as_user_ = "runuser -u nobody -- ";
    }
    // Run from the cluster's folder: the unprivileged user may not be able to
    // enter the test's working directory.
    as_user_ = "cd " + dir_ + " && " + as_user_;
    const std::string data = dir_ + "/data";
    const std::string init = as_user_ + bin + "/initdb -D " + data +
                             " -U quellmark --auth=trust --no-sync --locale=C -E UTF8 >" + dir_ +
                             "/initdb.log 2>&1";
    if (std::system(init.c_str()) != 0) {
      error = "initdb failed: " + slurp(dir_ + "/initdb.log");
      return false;
    }
    // If this fails, running_ stays false but dir_ is set, so stop() still removes the folder.
    if (!resume(error)) return false;
    running_ = true;
    return true;
  }

  bool resume(std::string& error) {
    // An empty listen_addresses turns TCP off, leaving only the socket in dir_. The durability
    // settings trade crash safety for speed, as the data is thrown away.
    const std::string options = "-k " + dir_ +
                                " -c listen_addresses= -c fsync=off -c synchronous_commit=off"
                                " -c full_page_writes=off -c max_connections=200";
    const std::string start = as_user_ + bin_dir() + "/pg_ctl -D " + dir_ + "/data -l " + dir_ +
                              "/server.log -w -t 60 -o '" + options + "' start >/dev/null 2>&1";
    if (std::system(start.c_str()) == 0) return true;
    error = "pg_ctl start failed: " + slurp(dir_ + "/server.log");
    return false;
  }

  bool halt(std::string& error) {
    const std::string cmd =
        as_user_ + bin_dir() + "/pg_ctl -D " + dir_ + "/data -m fast -w stop >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return true;
    error = "pg_ctl stop failed: " + slurp(dir_ + "/server.log");
    return false;
  }

  std::string url(const std::string& db) const {
    // A host that is a directory path makes libpq use the Unix socket there. The user is the one
    // given to initdb, and trust authentication asks for no password.
    return "postgresql://quellmark@/" + db + "?host=" + dir_;
  }

  std::string create(std::string& error) {
    // Names run t1, t2 and so on; a failed attempt uses up its number too.
    const std::string name = platform::strfmt("t%d", ++made_);
    PGconn* conn = PQconnectdb(url("postgres").c_str());
    const std::string sql = "CREATE DATABASE " + name;
    // On a failed connection libpq returns a null result, whose status counts as an error, so one
    // check covers both failures. The message belongs to conn and must be copied before PQfinish.
    PGresult* res = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    if (!ok) error = PQerrorMessage(conn);
    PQclear(res);
    PQfinish(conn);
    return ok ? url(name) : "";
  }

  bool restart(std::string& error) {
    const std::string cmd = as_user_ + bin_dir() + "/pg_ctl -D " + dir_ +
                            "/data -m fast -w -t 60 restart >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return true;
    error = "pg_ctl restart failed: " + slurp(dir_ + "/server.log");
    return false;
  }

  // Can be called repeatedly, from a failed start, TearDown and the destructor, because it resets
  // running_ and dir_ as it goes.
  void stop() {
    if (running_) {
      const std::string cmd =
          as_user_ + bin_dir() + "/pg_ctl -D " + dir_ + "/data -m immediate stop >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "pg_ctl stop failed\n");
      running_ = false;
    }
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
  }

  bool running() const { return running_; }

 private:
  std::string dir_;
  std::string as_user_;
  bool running_ = false;
  int made_ = 0;
};

Cluster& cluster() {
  static Cluster c;
  return c;
}

// Stops the cluster at the end of the run (a static's destructor would too,
// but later than gtest reports).
class StopAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { cluster().stop(); }
};
// Initialising this variable registers the environment before main runs; gtest then owns the
// object.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new StopAtEnd);

}  // namespace

std::string fresh_database(std::string& error) {
  static std::mutex m;
  std::lock_guard lock(m);
  static bool tried = false;
  static std::string start_error;
  if (!tried) {
    tried = true;
    // start_error keeps the reason for later callers, while stop() clears up whatever the failed
    // start left behind.
    if (!cluster().start(start_error)) cluster().stop();
  }
  if (!cluster().running()) {
    error = start_error;
    return "";
  }
  return cluster().create(error);
}

bool restart(std::string& error) {
  if (!cluster().running()) {
    error = "no cluster";
    return false;
  }
  return cluster().restart(error);
}

bool halt(std::string& error) {
  if (!cluster().running()) {
    error = "no cluster";
    return false;
  }
  return cluster().halt(error);
}

bool resume(std::string& error) {
  if (!cluster().running()) {
    error = "no cluster";
    return false;
  }
  return cluster().resume(error);
}

}  // namespace testpg
