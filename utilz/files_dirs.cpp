/*
 * Tells whether a path is a file or a folder, creates a chain of folders, and deletes a path with
 * everything below it. FileExists and DirExists follow symbolic links through stat. RemoveAll
 * follows none: it lstats the path, unlinks anything that is not a folder, and otherwise empties
 * the folder through removeContents before removing the folder itself. removeContents works
 * relative to an open folder descriptor and recurses into subfolders.
 */
#include "utilz/files_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace utilz {

// Anything that exists and is not a folder counts, devices and sockets included. A failed stat
// gives false.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates each prefix that ends before a '/', then the whole path. For "/a/b", the search starts
// at 1, so the leading '/' is skipped, giving "/a" and then "/a/b". Prefixes that already exist as
// folders are passed over.
loglib::Status MkdirAll(const std::string& dir, mode_t mode) {
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    const std::string partial = dir.substr(0, pos);
    // Only an empty dir gives an empty prefix; it is skipped.
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), mode) == 0) continue;
    const int err = errno;
    // An existing non-folder in the way is reported as ENOTDIR rather than EEXIST.
    if (err == EEXIST && DirExists(partial)) continue;
    return std::unexpected(loglib::Error::fromErrno("mkdir " + partial, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

namespace {

// Empties the folder open at `dirFd`; every entry is looked at without
// following links.
loglib::Status removeContents(int dirFd, const std::string& path) {
  // fdopendir takes over its descriptor, and closedir closes it. The duplicate leaves dirFd open
  // for the caller and for the fstatat, openat and unlinkat calls below.
  const int fd = ::dup(dirFd);
  if (fd < 0) return std::unexpected(loglib::Error::fromErrno("open " + path, errno));
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(loglib::Error::fromErrno("open " + path, err));
  }
  loglib::Status result;
  while (dirent* e = ::readdir(d)) {  // NOLINT(concurrency-mt-unsafe): one stream per call
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string child = path + "/" + name;
    struct stat st {};
    // ENOENT skips an entry that disappeared since it was listed.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      result = std::unexpected(loglib::Error::fromErrno("lstat " + child, errno));
      break;
    }
    // A subfolder is opened without following links, emptied recursively, and then removed with
    // AT_REMOVEDIR. The first error stops the walk and is returned.
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        result = std::unexpected(loglib::Error::fromErrno("open " + child, errno));
        break;
      }
      result = removeContents(sub, child);
      ::close(sub);
      if (!result) break;
      if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        result = std::unexpected(loglib::Error::fromErrno("unlinkat " + child, errno));
        break;
      }
    } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
      result = std::unexpected(loglib::Error::fromErrno("unlinkat " + child, errno));
      break;
    }
  }
  ::closedir(d);
  return result;
}

}  // namespace

loglib::Status RemoveAll(const std::string& path) {
  struct stat st {};
  // A path that does not exist counts as already removed.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(loglib::Error::fromErrno("lstat " + path, errno));
  }
  // lstat reports a link as the link itself, so a symbolic link to a folder is unlinked and its
  // target left alone.
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(loglib::Error::fromErrno("unlinkat " + path, errno));
    }
    return {};
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(loglib::Error::fromErrno("open " + path, errno));
  loglib::Status s = removeContents(fd, path);
  ::close(fd);
  if (!s) return s;
  // ENOENT is tolerated in case the folder vanished after it was emptied.
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(loglib::Error::fromErrno("unlinkat " + path, errno));
  }
  return {};
}

}  // namespace utilz
