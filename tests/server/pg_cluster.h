// A throwaway PostgreSQL 15 for the service tests: initdb into a temporary
// folder, the server listening only on a socket in that folder, trust
// authentication, no fsync. As root it runs as the unprivileged user nobody,
// since PostgreSQL refuses to run as root. Started at the first use, stopped
// and removed when the test program ends.
#pragma once

#include <string>

namespace testpg {

// A URL of a new, empty database on the shared cluster; empty when the
// cluster cannot start, with the reason in error.
std::string fresh_database(std::string& error);

// Restarts the shared cluster, cutting every open connection.
bool restart(std::string& error);

// Stops the shared cluster until resume(): connections fail meanwhile.
bool halt(std::string& error);
bool resume(std::string& error);

}  // namespace testpg
