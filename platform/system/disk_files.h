// The per-user data directory on a desktop file system: plain names only,
// bounded reads and replace-by-rename writes that survive a crash midway.
#pragma once

#include <optional>
#include <string>

#include "platform/core/platform.h"

namespace platform {

class DiskFiles : public Files {
 public:
  // QUELLMARK_DATA_DIR when set (created with its parents if missing), else
  // SDL's per-user preference directory for the game.
  DiskFiles();
  // An explicit directory, created if missing.
  explicit DiskFiles(std::string dir);

  // Without a directory (it could be neither found nor made) every
  // operation fails and data_dir() is empty.
  std::string data_dir() override { return dir_; }
  // True for an existing regular file.
  bool exists(const std::string& name) override;
  // The whole file, or nothing when it is missing, unreadable, not a regular
  // file or longer than max_bytes (a file is never returned cut short).
  std::optional<std::string> read(const std::string& name, size_t max_bytes) override;
  // Writes name + ".tmp", syncs it, renames it over name and syncs the
  // directory. False after any failed step; the old file is then untouched,
  // except when only the final directory sync failed, where the new contents
  // are in place but not known to be durable.
  bool write_atomic(const std::string& name, const std::string& bytes) override;
  // True when the file is gone afterwards (also when it never existed).
  bool remove(const std::string& name) override;

  // A plain file name: not empty, not "." or "..", no "/" or "\", no ASCII
  // control characters.
  static bool valid_name(const std::string& name);

 private:
  std::string path_of(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;  // without a trailing separator
};

}  // namespace platform
