// Files in the data directory through POSIX calls, so that every step of the
// atomic replace (write, fsync, rename, directory fsync) can be checked.
#include "platform/system/disk_files.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace platform {

namespace {

std::string prepare_dir(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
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

}  // namespace

DiskFiles::DiskFiles() : dir_(prepare_dir(default_dir())) {}

DiskFiles::DiskFiles(std::string dir) : dir_(prepare_dir(std::move(dir))) {}

bool DiskFiles::valid_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

bool DiskFiles::exists(const std::string& name) {
  if (dir_.empty() || !valid_name(name)) return false;
  struct stat st {};
  return ::stat(path_of(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> DiskFiles::read(const std::string& name, size_t max_bytes) {
  if (dir_.empty() || !valid_name(name)) return std::nullopt;
  // Non-blocking so that a FIFO planted under the name cannot hang the game;
  // it is then refused as not a regular file.
  const int fd = ::open(path_of(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

bool DiskFiles::write_atomic(const std::string& name, const std::string& bytes) {
  if (dir_.empty() || !valid_name(name)) return false;
  const std::string target = path_of(name);
  const std::string tmp = target + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  return sync_dir(dir_);
}

bool DiskFiles::remove(const std::string& name) {
  if (dir_.empty() || !valid_name(name)) return false;
  if (::unlink(path_of(name).c_str()) == 0) return true;
  return errno == ENOENT;
}

}  // namespace platform
