#include "utilz/file_hash.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace utilz {

loglib::Result<Digest512> FileSHA512(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(
        loglib::Error::wrap("SHA-512 of " + path + " with error", loglib::Error::fromErrno("open " + path, errno)));
  }
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  std::vector<unsigned char> buf(1 << 20);
  while (true) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(loglib::Error::fromErrno("read " + path, err));
    }
    if (n == 0) break;
    crypto_hash_sha512_update(&state, buf.data(), static_cast<unsigned long long>(n));
  }
  ::close(fd);
  Digest512 digest{};
  crypto_hash_sha512_final(&state, digest.data());
  return digest;
}

}  // namespace utilz
