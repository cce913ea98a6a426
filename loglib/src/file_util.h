// File-system helpers of the file destinations. Files are opened without
// following symbolic links: log files are often created by root in folders
// anyone can write to, under names anyone can predict.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "loglib/error.h"

namespace loglib::detail {

// Owns a file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  // Closes now; returns the close error, if any.
  Status close();
  void reset() noexcept;
  // Gives up ownership: returns the descriptor, which the caller now closes.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Creates `dir` and its missing parents with `mode`; an existing folder is
// fine. The error keeps the errno of the failed mkdir.
[[nodiscard]] Status makeDirs(const std::string& dir, mode_t mode);

// Writes all of `bytes`, retrying short writes and EINTR.
[[nodiscard]] Status writeAll(int fd, std::string_view bytes);

// Points `linkPath` at `target` (a relative name) by creating the link under
// a temporary name and renaming it over the old one, so the link is never
// missing and an attacker's file at the path is replaced, not followed.
[[nodiscard]] Status replaceSymlink(const std::string& target, const std::string& linkPath);

struct DirEntry {
  std::string name;
  std::int64_t size = 0;
  std::int64_t mtimeSeconds = 0;
};
// The regular files of `dir` (symbolic links and folders left out).
[[nodiscard]] Result<std::vector<DirEntry>> listFiles(const std::string& dir);

[[nodiscard]] std::string dirName(const std::string& path);
[[nodiscard]] std::string baseName(const std::string& path);
[[nodiscard]] std::string joinPath(const std::string& dir, const std::string& name);

// "YYYY-MM-DDTHH-MM-SS" of `t`, local or UTC.
[[nodiscard]] std::string fileTimeStamp(std::chrono::system_clock::time_point t, bool local);
// year*10000 + month*100 + day of `t`, local or UTC.
[[nodiscard]] std::int64_t dayKey(std::chrono::system_clock::time_point t, bool local);

}  // namespace loglib::detail
