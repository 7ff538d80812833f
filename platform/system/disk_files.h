// The per-user data directory on a desktop file system: plain names only,
// bounded reads, replace-by-rename writes that survive a crash midway, the
// directory lock that keeps a second copy of the game out, and the writer
// thread that puts saves on disk with their older generations beside them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/platform.h"

namespace platform {

class DiskFiles : public Files {
 public:
  // QUELLMARK_DATA_DIR when set (created with its parents if missing), else
  // SDL's per-user preference directory for the game.
  DiskFiles();
  // An explicit directory, created if missing.
  explicit DiskFiles(std::string dir);
  // Finishes the saves handed over, then releases the lock.
  ~DiskFiles() override;
  DiskFiles(const DiskFiles&) = delete;
  DiskFiles& operator=(const DiskFiles&) = delete;

  // Empty when the directory could be neither found nor made at start; the
  // writes try to make it again, so a folder put right later is used.
  std::string data_dir() override { return dir_; }
  // True for an existing regular file.
  bool exists(const std::string& name) override;
  // The whole file, or nothing when it is missing, unreadable, not a regular
  // file or longer than max_bytes (a file is never returned cut short).
  std::optional<std::string> read(const std::string& name, size_t max_bytes) override;
  // The system's words (lower case) when the file is there and opening it
  // for reading fails, such as "permission denied".
  std::string why_unreadable(const std::string& name) override;
  // Writes a temporary file of a fresh name (never following a link planted
  // there), syncs it, renames it over name and syncs the directory. False
  // after any failed step; the old file is then untouched, except when only
  // the final directory sync failed, where the new contents are in place but
  // not known to be durable.
  bool write_atomic(const std::string& name, const std::string& bytes) override;
  // True when the file is gone afterwards (also when it never existed).
  bool remove(const std::string& name) override;

  // flock on the directory itself. Taking it also clears away temporary
  // files that an earlier run left behind (directories under such names are
  // only removed when empty; fresh names step around the rest).
  DirLock lock_dir() override;
  std::string move_aside(const std::string& name, int64_t unix_time,
                         const std::string& why = "damaged") override;
  // name, name.1, name.2 (the two saves before it), name.3 (the next to age)
  // and name.4 (at least five minutes older than name), those that are there.
  std::vector<std::string> generations(const std::string& name) override;
  using Files::save_generation;
  uint64_t save_generation(const std::string& name, MakeBytes make_bytes,
                           int64_t unix_time) override;
  void wait_saves() override;
  std::vector<SaveOutcome> take_save_outcomes() override;

  // A plain file name: not empty, not "." or "..", no "/" or "\", no ASCII
  // control characters.
  static bool valid_name(const std::string& name);
  // Seconds by which name.4 is older than name, at the least.
  static constexpr int64_t OLD_GENERATION_AGE = 300;

 private:
  struct Job {
    uint64_t ticket = 0;
    std::string name;
    MakeBytes make_bytes;
    int64_t unix_time = 0;
  };
  // errno of a step that failed, with the step's words for standard error.
  struct Failure {
    int err = 0;
    std::string step;
  };

  std::string path_of(const std::string& name) const { return want_ + "/" + name; }
  // Makes the directory again when it is missing; 0 or the errno why not.
  int ensure_dir() const;
  // Opens a new temporary file beside name: its path, or "" with errno set.
  std::string create_temp(const std::string& name, int& fd) const;
  std::optional<Failure> write_temp(const std::string& name, const std::string& bytes,
                                    std::string& tmp) const;
  std::optional<Failure> rotate_and_replace(const Job& job, const std::string& bytes);
  bool keep_copy(const std::string& from, const std::string& to) const;
  void sweep_temps() const;
  void writer_loop();

  std::string want_;  // the directory asked for, without a trailing separator
  std::string dir_;   // want_ when it was usable at start, else empty
  int lock_fd_ = -1;

  std::mutex mu_;
  std::condition_variable wake_;  // the writer: a job or the end
  std::condition_variable idle_;  // wait_saves: the writer has nothing left
  std::optional<Job> pending_;
  bool busy_ = false;
  bool stopping_ = false;
  uint64_t next_ticket_ = 1;
  std::vector<SaveOutcome> outcomes_;
  std::thread writer_;
  // Writer thread only: when name.3 was last refreshed (INT64_MIN: not yet).
  int64_t aging_since_ = INT64_MIN;
};

}  // namespace platform
