/*
 * Helpers for the loglib-log tool: reading a key file, appending chain anchors to a file, and
 * verifying a folder of chained logs. verifyCommand reads the key, passes an optional anchors path
 * to verifyChainFolder and turns the outcome into an exit code: 2 when the key cannot be read or
 * verification cannot run, 1 with "file:line: problem" for a problem found, 0 with a summary line.
 * AnchorFile opens its file once and appends one JSON line per anchor.
 */
#include "chain_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "loglib/chain_verify.h"

namespace loglib_log {

// The whole file is read as raw bytes; an empty file is refused. why is written only on failure.
std::optional<std::vector<std::uint8_t>> readKeyFile(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot read " + path;
    return std::nullopt;
  }
  std::vector<std::uint8_t> key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (key.empty()) {
    why = path + " is empty";
    return std::nullopt;
  }
  return key;
}

AnchorFile::AnchorFile(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)), path_(path) {}

AnchorFile::~AnchorFile() {
  if (fd_ >= 0) ::close(fd_);
}

void AnchorFile::write(const loglib::ChainAnchor& anchor) {
  const std::string line = loglib::anchorJsonLine(anchor);
  // A short write counts as a failure; it is reported on stderr and not returned.
  if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::cerr << "loglib-log: cannot write the anchor to " << path_ << '\n';
  }
}

int verifyCommand(const std::string& dir, const std::string& keyFile, const std::string& anchorsFile) {
  std::string why;
  const auto key = readKeyFile(keyFile, why);
  if (!key) {
    std::cerr << "loglib-log: --key-file: " << why << '\n';
    return 2;
  }
  std::optional<std::string> anchors;
  // An empty path means no anchors, and then the anchored count is not printed.
  if (!anchorsFile.empty()) anchors = anchorsFile;
  const auto report = loglib::verifyChainFolder(dir, *key, anchors);
  if (!report) {
    std::cerr << "loglib-log: verify: " << report.error().message() << '\n';
    return 2;
  }
  if (!report->ok()) {
    std::cout << report->file << ":" << report->line << ": " << report->problem << '\n';
    return 1;
  }
  std::cout << "ok: " << report->lines << " lines in " << report->segments << " segments of " << report->chains
            << (report->chains == 1 ? " chain" : " chains") << " verified";
  if (anchors) std::cout << ", " << report->anchored << " segments anchored";
  if (report->unsignedFiles > 0) std::cout << "; " << report->unsignedFiles << " unsigned files skipped";
  std::cout << '\n';
  return 0;
}

}  // namespace loglib_log
