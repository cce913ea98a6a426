// The rolling file writer: time-stamped files behind a symbolic link at the
// plain name, rotated by size or on request, with a cleanup pass after
// every rotation.
//
//   /tmp/app.jsonl -> app.2026-09-17T15-15-25.jsonl
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file_util.h"
#include "loglib/clock.h"
#include "loglib/writer.h"
#include "task_group.h"

namespace loglib::detail {

// What the header callback and the retention callback learn of a file.
struct FileInfo {
  std::string name;  // base name
  std::int64_t size = 0;
  std::int64_t mtimeSeconds = 0;
};

// Returns the bytes to write at the top of a newly opened file.
using HeaderFunc = std::function<Result<std::string>(const FileInfo&)>;
// Decides, on a background task, what to delete and compress. Receives the
// link path, the backups count and the candidate files, oldest first. May
// start further tasks in `tasks`.
using RetentionFunc = std::function<void(const std::string& linkPath, std::int64_t backups,
                                         const std::vector<FileInfo>& candidates, TaskGroup& tasks)>;

struct RollingOptions {
  std::string linkPath;  // the plain name; its extension is kept on every file
  mode_t fileMode = 0644;
  std::int64_t maxSize = 0;  // bytes; 0: never rotate by size
  std::int64_t backups = 0;  // handed to the retention callback
  bool localTime = false;    // file names in local time instead of UTC
  HeaderFunc header;         // may be empty
  RetentionFunc retention;   // empty: keep only the newest candidate
  std::shared_ptr<const Clock> clock;
  // When set, held while a cleanup pass lists the folder; background work
  // that renames files in the folder holds it too.
  std::mutex* listingLock = nullptr;
  // When set, the link and the current file are given to this owner after
  // each rotation (a run under sudo keeps its logs the invoking user's).
  std::optional<std::pair<uid_t, gid_t>> owner;
};

// The owner under sudo: SUDO_UID and SUDO_GID when both are non-zero
// numbers and the process runs with effective user id 0.
[[nodiscard]] std::optional<std::pair<uid_t, gid_t>> sudoOwner();

// All operations are serialised by the writer's own lock; any thread may
// call them. Lines are collected and written together at the end of each
// run of the asynchronous writer's queue (endBatch), before a rotation, and
// at Close.
class RollingFileWriter final : public ByteWriter {
 public:
  explicit RollingFileWriter(RollingOptions options);
  RollingFileWriter(const RollingFileWriter&) = delete;
  RollingFileWriter& operator=(const RollingFileWriter&) = delete;
  ~RollingFileWriter() override;

  // Appends the line, opening the first file when none is open. When the
  // file passes the size limit, rotates after the line: a file exceeds the
  // limit by at most one line.
  Result<std::size_t> Write(std::string_view bytes) override;
  Status endBatch() override;
  // Writes what is pending, closes the file, and waits at most a few
  // seconds for the cleanup and compression tasks this writer started. A
  // closed writer opens a file again on the next line.
  Status Close() override;
  [[nodiscard]] bool closable() const override { return true; }

  // Starts a new file now (the day changed); opens the first file when none
  // is open. Serialised with writing.
  Status rotate();

  // Replaces the header callback for the files opened from now on.
  void setHeader(HeaderFunc header);

  // The base name of the current file; empty before the first line.
  [[nodiscard]] std::string currentName() const;

  // How long Close waits for background tasks.
  static constexpr std::chrono::seconds kTaskWait{5};

  // What a cleanup pass needs, shared with the passes so that they never
  // touch the writer itself.
  struct Layout {
    RollingOptions opt;
    std::string dir;
    std::string stemBase;  // base name of the link without its extension
    std::string ext;
  };

 private:
  struct PassOrder;
  // One pass: lists the folder first, then takes the writer's latest file as
  // the current one, so every file in the listing is at most as new as the
  // file it protects as current; lists again until the listing holds that
  // file, so that it answers only requests whose files it has seen.
  static void cleanupPass(const Layout& layout, PassOrder& order, TaskGroup& tasks);
  // How often a pass lists the folder again while the writer keeps rotating
  // under it; after that it works with what it has and leaves the requests
  // open, so that the next pass runs too.
  static constexpr int kListingAttempts = 100;

  // Passes run one at a time, and each works for the writer's latest file:
  // a pass whose thread starts late must not point the link back at an
  // older file or treat it as the one being written. A pass that finds a
  // newer one has already run gives way.
  struct PassOrder {
    std::mutex run;      // held for a whole pass
    std::mutex state;    // guards the three below, briefly
    std::string latest;  // the writer's current file at the last request
    std::uint64_t requested = 0;
    std::uint64_t done = 0;
  };

  Status openFirst();
  // Starts the next file; `cleanup` false leaves the pass to the caller.
  Status rotateLocked(bool cleanup = true);
  Status flushLocked();
  Result<UniqueFd> openTimestamped(std::string& name);
  void startCleanup();

  const std::shared_ptr<const Layout> layout_;
  const RollingOptions& opt_;
  HeaderFunc header_;  // guarded by mu_; starts as opt_.header
  const std::string& dir_;
  std::shared_ptr<TaskGroup> tasks_ = std::make_shared<TaskGroup>();
  std::shared_ptr<PassOrder> order_ = std::make_shared<PassOrder>();

  mutable std::mutex mu_;
  UniqueFd fd_;
  std::string current_;  // base name of the open file
  std::int64_t size_ = 0;
  std::string pending_;
};

}  // namespace loglib::detail
