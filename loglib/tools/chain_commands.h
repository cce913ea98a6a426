// loglib-log's signed-log pieces: the chain key file, the anchors file it
// appends to while logging, and the verify command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loglib/chain_anchor.h"

namespace loglib_log {

// The bytes of `path`, as they stand, are the key. Nothing when the file
// cannot be read or is empty; `why` then says which.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readKeyFile(const std::string& path, std::string& why);

// Appends each anchor as a JSON line to a file of the caller's, created with
// mode 0600. write is called on the logger's writer task, one at a time.
class AnchorFile {
 public:
  explicit AnchorFile(const std::string& path);
  AnchorFile(const AnchorFile&) = delete;
  AnchorFile& operator=(const AnchorFile&) = delete;
  ~AnchorFile();
  [[nodiscard]] bool open() const { return fd_ >= 0; }
  void write(const loglib::ChainAnchor& anchor);

 private:
  int fd_;
  std::string path_;
};

// `loglib-log verify DIR --key-file FILE [--anchors FILE]`: prints
// "FILE:LINE: what broke" and returns 1, or a one-line summary and 0; 2 when
// the key, the folder or the anchors cannot be read.
[[nodiscard]] int verifyCommand(const std::string& dir, const std::string& keyFile, const std::string& anchorsFile);

}  // namespace loglib_log
