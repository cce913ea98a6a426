/*
 * Opens a file read-only and streams it to a callback in chunks, with the object owning the
 * descriptor and its destructor closing it.
 */
#include "utilz/read_only_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace utilz {

loglib::Result<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved before the message string is built, since that allocation may change it.
    const int err = errno;
    return std::unexpected(loglib::Error::fromErrno("open " + path, err));
  }
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return ReadOnlyFile(fd, path);
}

// The moved-from object gets -1, so its destructor closes nothing.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

loglib::Status ReadOnlyFile::readChunks(std::size_t chunkSize,
                                        const std::function<void(std::span<const unsigned char>)>& consume) {
  std::vector<unsigned char> buf(chunkSize);
  while (true) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      return std::unexpected(loglib::Error::fromErrno("read " + path_, err));
    }
    if (n == 0) return {};
    // The span points into buf, which the next read overwrites, so consume must copy whatever it
    // keeps.
    consume(std::span<const unsigned char>(buf.data(), static_cast<std::size_t>(n)));
  }
}

}  // namespace utilz
