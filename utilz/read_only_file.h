// A file opened for reading and read to its end in chunks. Owns the
// descriptor: it is closed on every path.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "loglib/error.h"

namespace utilz {

class ReadOnlyFile {
 public:
  // "open PATH: <system text>" when the file cannot be opened.
  [[nodiscard]] static loglib::Result<ReadOnlyFile> open(const std::string& path);
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // Hands the bytes to `consume` in pieces of at most `chunkSize`, from the
  // current position to the end. "read PATH: <system text>" on a read error.
  [[nodiscard]] loglib::Status readChunks(std::size_t chunkSize,
                                          const std::function<void(std::span<const unsigned char>)>& consume);

 private:
  ReadOnlyFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace utilz
