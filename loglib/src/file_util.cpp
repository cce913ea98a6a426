/*
 * POSIX file helpers for the rolling writer: an owning descriptor wrapper, a recursive mkdir, a
 * write loop that finishes short writes, and an atomic swap of a symbolic link. They also list the
 * regular files of a folder, split and join paths, and format times for file names and day
 * comparison. Failures come back as std::unexpected with the errno and the failing call.
 */
#include "file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

namespace loglib::detail {

Status UniqueFd::close() {
  if (fd_ < 0) return {};
  // fd_ is cleared before close, so a second close or reset does nothing even when close fails.
  // EINTR is not reported as an error.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(Error::fromErrno("close", errno));
  return {};
}

void UniqueFd::reset() noexcept {
  if (fd_ >= 0) (void)::close(std::exchange(fd_, -1));
}

// Creates each prefix in turn: "a/b/c" tries "a", "a/b", then "a/b/c". The search starts at pos +
// 1, so a leading slash never yields an empty or "/" step.
Status makeDirs(const std::string& dir, mode_t mode) {
  if (dir.empty()) return {};
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty() || partial == "/") continue;
    if (::mkdir(partial.c_str(), mode) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // An existing prefix that is not a directory is reported as ENOTDIR instead of EEXIST.
    return std::unexpected(Error::fromErrno("mkdir " + partial, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::fromErrno("write", errno));
    }
    // Short writes advance the view, and the loop continues until every byte is written.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status replaceSymlink(const std::string& target, const std::string& linkPath) {
  // Seeded once per thread, so temporary names differ across threads without shared state.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[24];
    // ".lnk" plus 16 hex digits and the terminator fit in 24 bytes. A name already taken is
    // retried with a new random suffix, up to 8 times.
    std::snprintf(suffix, sizeof suffix, ".lnk%016llx", static_cast<unsigned long long>(rng()));
    const std::string tmp = linkPath + suffix;
    int r = 0;
    do {
      r = ::symlink(target.c_str(), tmp.c_str());
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(Error::fromErrno("symlink " + tmp, errno));
    }
    // rename swaps the new link over linkPath in one step, so readers see either the old or the
    // new target, never no link.
    if (::rename(tmp.c_str(), linkPath.c_str()) != 0) {
      const int err = errno;
      (void)::unlink(tmp.c_str());
      return std::unexpected(Error::fromErrno("rename " + tmp, err));
    }
    return {};
  }
  return fail("symlink " + linkPath + ": no free temporary name");
}

Result<std::vector<DirEntry>> listFiles(const std::string& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(Error::fromErrno("open " + dir, errno));
  // After fdopendir succeeds, closedir also closes dfd; only on failure is dfd closed directly.
  DIR* d = ::fdopendir(dfd);
  if (d == nullptr) {
    const int err = errno;
    ::close(dfd);
    return std::unexpected(Error::fromErrno("opendir " + dir, err));
  }
  std::vector<DirEntry> out;
  while (dirent* e = ::readdir(d)) {  // NOLINT(concurrency-mt-unsafe): one stream per call
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Entries that vanish before fstatat are skipped. AT_SYMLINK_NOFOLLOW makes symbolic links,
    // such as the current-file link, fail the regular-file test.
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    out.push_back({name, static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime)});
  }
  ::closedir(d);
  return out;
}

// "log" gives ".", "/log" gives "/", and "a/b/c" gives "a/b".
std::string dirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A trailing slash gives an empty name: "a/" gives "".
std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

namespace {
// The reentrant _r variants fill a local std::tm, so concurrent callers do not share a static
// buffer.
std::tm calendar(std::chrono::system_clock::time_point t, bool local) {
  const auto tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  if (local) {
    localtime_r(&tt, &tm);
  } else {
    gmtime_r(&tt, &tm);
  }
  return tm;
}
}  // namespace

std::string fileTimeStamp(std::chrono::system_clock::time_point t, bool local) {
  const std::tm tm = calendar(t, local);
  char buf[80];
  // Dashes stand in for colons in the time part; this is the shape nameTime searches for.
  // Sub-second precision is dropped.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::int64_t dayKey(std::chrono::system_clock::time_point t, bool local) {
  const std::tm tm = calendar(t, local);
  // The decimal YYYYMMDD value, so keys compare in calendar order and differ exactly when the
  // calendar day differs.
  return static_cast<std::int64_t>(tm.tm_year + 1900) * 10000 + static_cast<std::int64_t>(tm.tm_mon + 1) * 100 +
         tm.tm_mday;
}

}  // namespace loglib::detail
