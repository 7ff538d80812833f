// The service's tables, one migration after another. The same SQL runs on
// SQLite and PostgreSQL; a database is brought up to date at start-up, and a
// migration once shipped is never edited, only followed by a new one.
#pragma once

#include <array>

namespace server {

struct Migration {
  int version;
  const char* sql;
};

// Scores hold tenths of a second and post times in microseconds since 1970
// (UTC). The rank index makes a board one range read: the top rows, and the
// count of rows ahead of a given one.
inline constexpr std::array<Migration, 6> MIGRATIONS = {{
    {1,
     "CREATE TABLE scores ("
     " game TEXT NOT NULL,"
     " board TEXT NOT NULL,"
     " player TEXT NOT NULL,"
     " name TEXT NOT NULL,"
     " score BIGINT NOT NULL,"
     " meta TEXT NOT NULL,"
     " version TEXT NOT NULL,"
     " posted BIGINT NOT NULL,"
     " verified INTEGER NOT NULL DEFAULT 0,"
     " PRIMARY KEY (game, board, player));"
     "CREATE INDEX scores_rank ON scores (game, board, score, posted, player);"
     "CREATE TABLE feedback ("
     " posted BIGINT NOT NULL,"
     " game TEXT NOT NULL,"
     " version TEXT NOT NULL,"
     " info TEXT NOT NULL,"
     " message TEXT NOT NULL);"
     "CREATE INDEX feedback_posted ON feedback (posted);"
     "CREATE TABLE settings ("
     " setting TEXT PRIMARY KEY,"
     " value TEXT NOT NULL);"},
    // Each daily run that was replayed and taken, by its input hashed, and the player who
    // posted it first: one run counts for one player.
    {2,
     "CREATE TABLE runs ("
     " game TEXT NOT NULL,"
     " run TEXT NOT NULL,"
     " board TEXT NOT NULL,"
     " player TEXT NOT NULL,"
     " posted BIGINT NOT NULL,"
     " PRIMARY KEY (game, run));"
     "CREATE INDEX runs_posted ON runs (posted);"},
    // Players whose posts are kept off the boards (`quellmark-server bar`), since when.
    {3,
     "CREATE TABLE barred ("
     " player TEXT PRIMARY KEY,"
     " since BIGINT NOT NULL);"},
    // The rows posted lately, which instances read to keep their boards in memory current.
    {4, "CREATE INDEX scores_posted ON scores (game, board, posted);"},
    // The records of the best rows of each daily board (base64, as posted), for players to
    // watch once the day is over everywhere. A record belongs to its row's time and post
    // (score, posted), so a record of an older best is never shown beside a newer time.
    // Dropped by the board's date after a while.
    {5,
     "CREATE TABLE kept_runs ("
     " game TEXT NOT NULL,"
     " board TEXT NOT NULL,"
     " player TEXT NOT NULL,"
     " day TEXT NOT NULL,"
     " score BIGINT NOT NULL,"
     " posted BIGINT NOT NULL,"
     " record TEXT NOT NULL,"
     " PRIMARY KEY (game, board, player));"
     "CREATE INDEX kept_runs_day ON kept_runs (day);"},
    // Games waiting to move to another device, by the SHA-256 of their code (never the code
    // itself), until they are taken or their time runs out.
    {6,
     "CREATE TABLE transfers ("
     " code TEXT PRIMARY KEY,"
     " game TEXT NOT NULL,"
     " save TEXT NOT NULL,"
     " player TEXT NOT NULL,"
     " name TEXT NOT NULL,"
     " expires BIGINT NOT NULL);"
     "CREATE INDEX transfers_expires ON transfers (expires);"},
}};

}  // namespace server
