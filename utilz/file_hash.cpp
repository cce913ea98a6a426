/*
 * Computes a file's SHA-512 by streaming it through libsodium's incremental hash in 1 MiB chunks
 * read by ReadOnlyFile.
 */
#include "utilz/file_hash.h"

#include <sodium.h>

#include "utilz/read_only_file.h"

namespace utilz {

loglib::Result<Digest512> FileSHA512(const std::string& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return std::unexpected(loglib::Error::wrap("SHA-512 of " + path + " with error", file.error()));
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  // Large reads: the installer hashes its whole executable, payload included.
  if (loglib::Status s = file->readChunks(
          std::size_t{1} << 20,
          [&](std::span<const unsigned char> bytes) { crypto_hash_sha512_update(&state, bytes.data(), bytes.size()); });
      !s) {
    return std::unexpected(s.error());
  }
  // Filled by crypto_hash_sha512_final only after every chunk was read without error.
  Digest512 digest{};
  crypto_hash_sha512_final(&state, digest.data());
  return digest;
}

}  // namespace utilz
