// The payload tree carried inside the installer's own executable: files
// appended after the program, with an index and a trailer at the very end.
//
//   [program][file data...][index: "path\tsize\toffset\n"...][trailer]
//   trailer: "ZARNPAY1", index offset (8 bytes LE), index size (8 bytes LE)
//
// Files are read with pread in chunks; the payload is never held in memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "loglib/error.h"

namespace zarn {

inline constexpr std::string_view kPayloadMagic = "ZARNPAY1";
inline constexpr std::size_t kPayloadTrailerSize = 24;

class PayloadFile {
 public:
  [[nodiscard]] std::int64_t size() const { return size_; }
  // Reads the next bytes; 0 at the end.
  [[nodiscard]] loglib::Result<std::size_t> read(char* buf, std::size_t len);
  // Copies the next bytes, at most `len`, to `outFd` in the kernel; 0 at
  // the end. nullopt when the kernel cannot copy between these two files
  // (then read() carries on from the same place).
  [[nodiscard]] std::optional<loglib::Result<std::size_t>> copyTo(int outFd, std::size_t len);

 private:
  friend class PayloadTree;
  PayloadFile(std::shared_ptr<const int> fd, std::int64_t offset, std::int64_t size)
      : fd_(std::move(fd)), offset_(offset), size_(size) {}
  std::shared_ptr<const int> fd_;
  std::int64_t offset_;
  std::int64_t size_;
  std::int64_t pos_ = 0;
};

// Read-only; safe to share between readers of different files.
class PayloadTree {
 public:
  // The tree appended to the file at `path` (the running executable).
  [[nodiscard]] static loglib::Result<PayloadTree> open(const std::string& path);
  // The sub-tree below `dir`; fails when no entry lies below it.
  [[nodiscard]] loglib::Result<PayloadTree> sub(std::string_view dir) const;
  [[nodiscard]] loglib::Result<PayloadFile> openFile(std::string_view name) const;

 private:
  struct Entry {
    std::int64_t offset = 0;
    std::int64_t size = 0;
  };
  std::shared_ptr<const int> fd_;
  std::shared_ptr<const std::map<std::string, Entry, std::less<>>> entries_;
  std::string prefix_;
};

}  // namespace zarn
