// Retention of rolling log files: which older files to delete, by count,
// total size and age, and which to compress. Understands signed chains:
// segments of one chain stay together and in sequence order, and the
// segment being written is never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rolling_file_writer.h"

namespace loglib::detail {

struct retentionEntry {
  std::string name;
  std::int64_t size = 0;
  bool empty = false;    // the first line cannot be read
  bool signed_ = false;  // the first line starts a chain segment
  std::string chainID;
  std::uint64_t seq = 0;
  std::string start;  // "time" of the chain-start line

  // When the file began: the chain-start time of a signed record, else the
  // time in its name, read in local time or UTC; nullopt when neither reads.
  [[nodiscard]] std::optional<std::chrono::system_clock::time_point> began(bool local) const;
};

// The chain id and sequence number a signing writer is writing.
struct ChainPosition {
  std::string chainID;
  std::uint64_t seq = 0;
};

struct RetentionSettings {
  std::string logDir;
  std::int64_t maxFilesToKeep = 0;
  std::int64_t maxTotalBytes = 0;
  std::chrono::nanoseconds maxAge{};
  bool gzipOnRotation = false;
  bool localTime = false;
  std::optional<ChainPosition> signer;
};

// The record of one candidate, from its first line (gzip-aware; at most
// 64 KiB read through a 4 KiB buffer).
[[nodiscard]] retentionEntry readRetentionEntry(const std::string& dir, const std::string& name, std::int64_t size);

// The text after "key":" up to the next double quote, not un-escaped;
// empty when the key is absent.
[[nodiscard]] std::string rawField(std::string_view line, std::string_view key);

// The first YYYY-MM-DDTHH-MM-SS in `name` as "YYYY-MM-DD HH:MM:SS"; empty
// when there is none.
[[nodiscard]] std::string nameTime(std::string_view name);

// The retention walk over `records` (in any order): sorts them, deletes
// through `remove` (true: removed or already gone), and returns the names to
// compress, oldest first. `current` is the file being written.
[[nodiscard]] std::vector<std::string> applyRetention(std::vector<retentionEntry> records,
                                                      const RetentionSettings& settings, const std::string& current,
                                                      std::chrono::system_clock::time_point now,
                                                      const std::function<bool(const std::string&)>& remove);

// The whole pass for the candidates of a rolling writer: reads the records,
// applies retention in `settings.logDir`, and starts one compression task
// per file to compress.
void fileCleaner(const std::string& linkPath, const std::vector<FileInfo>& candidates,
                 const RetentionSettings& settings, std::chrono::system_clock::time_point now, TaskGroup& tasks);

// Held by every compression for its whole run (compressions therefore run
// one at a time, and overlapping passes that pick the same file find it gone
// the second time), by retention while it removes a file (so a file is
// either still plain or already replaced by its ".gz"), and while a cleanup
// pass lists the folder (so the listing never meets a file in the middle of
// its rename).
[[nodiscard]] std::mutex& compressionLock();

// Compresses `path` into `path`.gz (gzip, level 9, no name and no time in
// the header, same permission bits) through `path`.gz.tmp, then removes
// `path`. On any failure the original stays and the temporary file goes.
void tryGzipFile(const std::string& path);

}  // namespace loglib::detail
