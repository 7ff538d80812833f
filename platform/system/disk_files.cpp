// Files in the data directory through POSIX calls, so that every step of the
// atomic replace (write, fsync, rename, directory fsync) can be checked and
// no step follows a link someone planted. The writer thread takes one save at
// a time; the generations rotate by renames and hard links, so at every
// moment at least one complete save is on disk under a name the loader tries.
#include "platform/system/disk_files.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace platform {

namespace {

// A save holds the grid plus a few hundred bytes; a copy never reads more.
constexpr size_t MAX_COPY_BYTES = 16 * 1024 * 1024;
// Names tried before a fresh temporary name is given up.
constexpr int TEMP_TRIES = 64;

std::string trim_dir(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string prepare_dir(const std::string& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir, ec)) return {};
  return dir;
}

std::string default_dir() {
  const char* env = std::getenv("QUELLMARK_DATA_DIR");
  if (env != nullptr && env[0] != '\0') return env;
  char* pref = SDL_GetPrefPath("", "quellmark");
  if (pref == nullptr) return {};
  std::string dir = pref;
  SDL_free(pref);
  return dir;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool sync_dir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// lstat: the entry itself, never what a link points at.
bool entry_exists(const std::string& path, struct stat* st = nullptr) {
  struct stat local {};
  return ::lstat(path.c_str(), st ? st : &local) == 0;
}

bool is_directory_entry(const std::string& path) {
  struct stat st {};
  return entry_exists(path, &st) && S_ISDIR(st.st_mode);
}

// Renames without replacing anything already at `to`.
bool rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  return ::unlink(from.c_str()) == 0;
}

// Words a player understands for why a save could not be written.
std::string reason_for(int err, const std::string& name) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // a size limit on this program's files: no room, as far as it can tell
      return "disk full";
    case EROFS:
      return "the disk is read-only";
    case EACCES:
    case EPERM:
      return "no permission to write";
    case ENOTDIR:
      return "the save folder is a file";
    case EISDIR:
      return name + " is a folder";
    case EIO:
      return "disk error";
    case ENOMEM:
      return "out of memory";
    default:
      return std::strerror(err);
  }
}

bool is_temp_name(const std::string& n) {
  const auto ends_with = [&](const std::string& tail) {
    return n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
  };
  return ends_with(".tmp") || n.find(".tmp-") != std::string::npos;
}

std::optional<std::string> read_path(const std::string& path, size_t max_bytes) {
  // Non-blocking so that a FIFO planted under the name cannot hang the game;
  // it is then refused as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  // The size may change under us; read until the end and stop one byte past
  // the cap rather than trusting fstat.
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  bool ok = true;
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (static_cast<size_t>(n) > max_bytes - out.size()) {
      ok = false;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

DiskFiles::DiskFiles() : want_(trim_dir(default_dir())), dir_(prepare_dir(want_)) {}

DiskFiles::DiskFiles(std::string dir) : want_(trim_dir(std::move(dir))), dir_(prepare_dir(want_)) {}

DiskFiles::~DiskFiles() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool DiskFiles::valid_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

bool DiskFiles::exists(const std::string& name) {
  if (want_.empty() || !valid_name(name)) return false;
  struct stat st {};
  return ::stat(path_of(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> DiskFiles::read(const std::string& name, size_t max_bytes) {
  if (want_.empty() || !valid_name(name)) return std::nullopt;
  return read_path(path_of(name), max_bytes);
}

std::string DiskFiles::why_unreadable(const std::string& name) {
  if (want_.empty() || !valid_name(name)) return {};
  const int fd = ::open(path_of(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == ENOENT || errno == ENOTDIR) return {};
  std::string why = std::strerror(errno);
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = char(why[0] - 'A' + 'a');
  return why;
}

int DiskFiles::ensure_dir() const {
  if (want_.empty()) return ENOENT;
  struct stat st {};
  if (::stat(want_.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  std::error_code ec;
  std::filesystem::create_directories(want_, ec);
  if (::stat(want_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return ec ? ec.value() : ENOTDIR;
}

std::string DiskFiles::create_temp(const std::string& name, int& fd) const {
  static std::atomic<uint32_t> counter{0};
  for (int k = 0; k < TEMP_TRIES; ++k) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(::getpid()),
                  counter.fetch_add(1));
    const std::string tmp = path_of(name + suffix);
    // A fresh file or nothing: an entry of any kind already there (a link, a
    // directory, a leftover) is stepped around.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return tmp;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

std::optional<DiskFiles::Failure> DiskFiles::write_temp(const std::string& name,
                                                        const std::string& bytes,
                                                        std::string& tmp) const {
  if (const int err = ensure_dir()) return Failure{err, "opening the folder " + want_};
  int fd = -1;
  tmp = create_temp(name, fd);
  if (tmp.empty()) return Failure{errno, "creating a temporary file in " + want_};
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return Failure{err, "writing " + tmp};
  }
  return std::nullopt;
}

bool DiskFiles::write_atomic(const std::string& name, const std::string& bytes) {
  if (want_.empty() || !valid_name(name)) return false;
  std::string tmp;
  if (write_temp(name, bytes, tmp)) return false;
  if (::rename(tmp.c_str(), path_of(name).c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return sync_dir(want_);
}

bool DiskFiles::remove(const std::string& name) {
  if (want_.empty() || !valid_name(name)) return false;
  if (::unlink(path_of(name).c_str()) == 0) return true;
  return errno == ENOENT;
}

DirLock DiskFiles::lock_dir() {
  if (lock_fd_ >= 0) return DirLock::Held;
  if (want_.empty()) return DirLock::Unavailable;
  const int fd = ::open(want_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DirLock::Unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? DirLock::Busy : DirLock::Unavailable;
  }
  lock_fd_ = fd;
  sweep_temps();
  return DirLock::Held;
}

void DiskFiles::sweep_temps() const {
  DIR* d = ::opendir(want_.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (valid_name(n) && is_temp_name(n)) names.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) {
    const std::string p = path_of(n);
    // unlink removes a link itself, never what it points at.
    if (is_directory_entry(p)) {
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }
}

std::string DiskFiles::move_aside(const std::string& name, int64_t unix_time,
                                  const std::string& why) {
  if (want_.empty() || !valid_name(name) || !valid_name(name + "." + why)) return {};
  const std::string base = name + "." + why + "-" + std::to_string(unix_time);
  for (int k = 0; k < 100; ++k) {
    const std::string to = k == 0 ? base : base + "-" + std::to_string(k);
    if (rename_no_replace(path_of(name), path_of(to))) {
      sync_dir(want_);
      return to;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

std::vector<std::string> DiskFiles::generations(const std::string& name) {
  std::vector<std::string> out;
  if (want_.empty() || !valid_name(name)) return out;
  for (const char* suffix : {"", ".1", ".2", ".3", ".4"}) {
    const std::string n = name + suffix;
    struct stat st {};
    // A directory under a save's name is nothing to load (nor to set aside).
    if (entry_exists(path_of(n), &st) && !S_ISDIR(st.st_mode)) out.push_back(n);
  }
  return out;
}

bool DiskFiles::keep_copy(const std::string& from, const std::string& to) const {
  // Already the same file under both names (a crash between linking and
  // replacing the save leaves it so): there is nothing to copy.
  struct stat a {
  }, b{};
  if (entry_exists(from, &a) && entry_exists(to, &b) && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino && S_ISREG(a.st_mode))
    return true;
  // Saves are never changed in place, so a hard link is as good as a copy.
  for (int k = 0; k < TEMP_TRIES; ++k) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-link%d", static_cast<long>(::getpid()), k);
    const std::string tmp = to + suffix;
    if (::link(from.c_str(), tmp.c_str()) == 0) {
      const bool renamed = ::rename(tmp.c_str(), to.c_str()) == 0;
      // rename() between two links to one file succeeds and does nothing, so
      // the temporary link may still be there even when it worked.
      if (entry_exists(tmp)) ::unlink(tmp.c_str());
      return renamed;
    }
    if (errno != EEXIST) break;
  }
  // A file system without hard links gets a real copy.
  const std::optional<std::string> bytes = read_path(from, MAX_COPY_BYTES);
  if (!bytes) return false;
  std::string tmp;
  const std::string to_name = to.substr(to.rfind('/') + 1);
  if (write_temp(to_name, *bytes, tmp)) return false;
  if (::rename(tmp.c_str(), to.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

std::optional<DiskFiles::Failure> DiskFiles::rotate_and_replace(const Job& job,
                                                                const std::string& bytes) {
  const std::string target = path_of(job.name);
  if (const int err = ensure_dir()) return Failure{err, "opening the folder " + want_};
  if (is_directory_entry(target)) return Failure{EISDIR, "replacing " + target};
  std::string tmp;
  if (auto failed = write_temp(job.name, bytes, tmp)) return failed;

  // The generations move down only once the new save is safely written.
  if (entry_exists(target)) {
    const std::string g1 = target + ".1", g2 = target + ".2", g3 = target + ".3",
                      g4 = target + ".4";
    if (job.unix_time < aging_since_) aging_since_ = job.unix_time;  // the clock went back
    if (!entry_exists(g3)) {
      // The save about to fall off the end starts to age as name.3.
      if (entry_exists(g2) && !is_directory_entry(g3) && ::rename(g2.c_str(), g3.c_str()) == 0)
        aging_since_ = job.unix_time;
    } else if (aging_since_ == INT64_MIN) {
      aging_since_ = job.unix_time;  // what name.3 holds is older than this run
    } else if (job.unix_time - aging_since_ >= OLD_GENERATION_AGE && entry_exists(g2) &&
               !is_directory_entry(g4)) {
      // name.3 has aged five minutes since it was taken: it becomes name.4,
      // and the save about to fall off the end starts to age in its place.
      if (::rename(g3.c_str(), g4.c_str()) == 0 && ::rename(g2.c_str(), g3.c_str()) == 0)
        aging_since_ = job.unix_time;
    }
    if (entry_exists(g1) && !is_directory_entry(g2)) ::rename(g1.c_str(), g2.c_str());
    // save.dat stays in place (linked as name.1) until the rename below
    // replaces it; without links it moves, and name.1 is there meanwhile.
    if (!is_directory_entry(g1) && !keep_copy(target, g1)) ::rename(target.c_str(), g1.c_str());
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return Failure{err, "renaming " + tmp + " to " + target};
  }
  if (!sync_dir(want_)) return Failure{errno, "syncing the folder " + want_};
  return std::nullopt;
}

uint64_t DiskFiles::save_generation(const std::string& name, MakeBytes make_bytes,
                                    int64_t unix_time) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint64_t ticket = next_ticket_++;
  if (pending_) {
    outcomes_.push_back(SaveOutcome{pending_->ticket, SaveOutcome::Status::Replaced, {}, {}});
  }
  pending_ = Job{ticket, name, std::move(make_bytes), unix_time};
  if (!writer_.joinable()) writer_ = std::thread([this] { writer_loop(); });
  wake_.notify_one();
  return ticket;
}

void DiskFiles::writer_loop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    wake_.wait(lock, [this] { return pending_.has_value() || stopping_; });
    if (!pending_) return;  // stopping, and everything handed over is written
    Job job = std::move(*pending_);
    pending_.reset();
    busy_ = true;
    lock.unlock();
    SaveOutcome out{job.ticket, SaveOutcome::Status::Written, {}, {}};
    if (want_.empty() || !valid_name(job.name)) {
      out.status = SaveOutcome::Status::Failed;
      out.reason = "no save folder";
      out.detail = "no data folder is known";
    } else if (const auto bytes = job.make_bytes(); !bytes) {
      out.status = SaveOutcome::Status::Failed;
      out.reason = "out of memory";
      out.detail = "making the bytes of " + job.name + " failed";
    } else if (auto failed = rotate_and_replace(job, *bytes)) {
      out.status = SaveOutcome::Status::Failed;
      out.reason = reason_for(failed->err, job.name);
      out.detail = failed->step + ": " + std::strerror(failed->err);
    }
    lock.lock();
    outcomes_.push_back(std::move(out));
    busy_ = false;
    if (!pending_) idle_.notify_all();
  }
}

void DiskFiles::wait_saves() {
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [this] { return !pending_ && !busy_; });
}

std::vector<SaveOutcome> DiskFiles::take_save_outcomes() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<SaveOutcome> out;
  out.swap(outcomes_);
  return out;
}

}  // namespace platform
