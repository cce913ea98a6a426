/*
 * Holds a logger's configuration and its current Engine behind a writer-preferring lock.
 * Reconfigure applies options to a copy, validates it, builds a new chain and engine, swaps them
 * in, then closes the old writer and logs how many lines it dropped. newLogEntry filters on an
 * atomic severity without the lock, then opens a buffer under the shared lock. maybeRotateDaily
 * uses an atomic day key and file-writer pointer so that a single thread rotates when the day
 * changes. New cleans the name before the first Reconfigure.
 */
#include "logger_core.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <shared_mutex>

#include "chain.h"
#include "file_util.h"
#include "json_encoder.h"
#include "rolling_file_writer.h"
#include "writers.h"

namespace loglib {

namespace detail {

namespace {

// Defaults that validateOpts puts in place of a negative buffer size, file count or byte size.
constexpr std::int64_t kDefaultBufferSize = 5000;
constexpr std::int64_t kDefaultMaxFiles = 365;
constexpr std::int64_t kDefaultMaxSize = 8388608;

// Drops signing where it cannot apply, unless the caller insists on it.
void sanitizeOpts(LoggerConfig& c) {
  // For syslog or W3C output without chainRequired, the secret and the key callback are cleared
  // instead of the configuration being rejected.
  if (signingRequested(c) && !c.chainRequired && (c.dest == DstSyslog || c.formatW3C)) {
    c.chainSecret.clear();
    c.chainKeyForFile = nullptr;
  }
}

Status validateOpts(LoggerConfig& c) {
  // Checks run in order and the first failure is returned; defaults are filled in along the way,
  // so c may be changed even when the result is a failure.
  if (c.severity == SeverityNone) return fail("severity level must be set, and cannot be set to SeverityNone");
  if (c.severity < SeverityTrace || c.severity > SeverityError) {
    return fail("severity level must be set to one of the predefined values");
  }
  if (c.dest < DstDiscard || c.dest > DstSingleFile) {
    return fail("destination must be one of the predefined values (0 to 7), got " + std::to_string(c.dest));
  }
  if (c.bufferSize < 0) c.bufferSize = kDefaultBufferSize;
  if (c.dest == DstFile && c.logDir.empty()) return fail("log directory must be set when logging to file");
  if (c.dest == DstFile && c.maxFilesToKeep < 0) c.maxFilesToKeep = kDefaultMaxFiles;
  if (c.dest == DstFile && c.maxSizeInBytes < 0) c.maxSizeInBytes = kDefaultMaxSize;
  if (c.dest == DstSyslog && c.network.empty()) return fail("network must be set when logging to syslog");
  if (c.dest == DstSyslog && c.address.empty()) return fail("address must be set when logging to syslog");
  if ((c.dest == DstCustomWriter || c.dest == DstCustomWriterJSON) && !c.customWriter) {
    return fail("the OptIOWriter setter must be used when logging to custom writer");
  }
  if (c.dest == DstSingleFile && c.singleFilePath.empty()) {
    return fail("file path must be set when using DstSingleFile; use OptSingleFile");
  }
  if (signingRequested(c) && c.dest == DstSyslog) return fail("chain signature is not supported with DstSyslog");
  if (signingRequested(c) && c.formatW3C) return fail("chain signature is not supported with W3C format");
  return {};
}

// The settings a reconfiguration starts from: everything but the caller's
// sinks, which a configuration that uses them must set again.
LoggerConfig carriedOver(const LoggerConfig& c) {
  LoggerConfig n = c;
  n.customWriter = nullptr;
  n.customMultiWriter = nullptr;
  return n;
}

}  // namespace

Status LoggerCore::Reconfigure(const std::vector<LoggerOption>& options) {
  // The exclusive lock is held for the whole swap, so no entry is opened or finished under the
  // shared lock while the engine changes.
  std::unique_lock lock(mu_);
  LoggerConfig next = carriedOver(cfg_);
  for (const LoggerOption& o : options) {
    // A null option is skipped. Options apply to a copy, so any early return leaves cfg_ and the
    // running engine as they were.
    if (o) o(next);
  }
  sanitizeOpts(next);
  if (Status v = validateOpts(next); !v) return v;

  const std::shared_ptr<Engine> old = plog_;
  // The old writer is flushed before the new chain exists; flushed records whether it got through
  // within stallTimeout_, and it is passed to closeWatched below. With no old engine it counts as
  // flushed.
  const bool flushed = old ? old->writer().flushUnlessStalled(stallTimeout_) : true;

  if (!next.clock) next.clock = systemClock();
  Result<Chain> chain = buildChain(next);
  // A failed chain build returns with the old engine still installed.
  if (!chain) return std::unexpected(chain.error());

  const auto capacity = static_cast<std::size_t>(next.bufferSize);
  std::shared_ptr<AsyncWriter> front = std::make_shared<AsyncWriter>(chain->writer, capacity);
  if (next.customMultiWriter) {
    // The front built above is never started: its destination moves below a
    // multi-writer that also copies every raw line to the caller's sink.
    auto multi = std::make_shared<MultiWriter>(
        std::vector<std::shared_ptr<EntryWriter>>{chain->writer, std::make_shared<RawWriter>(next.customMultiWriter)});
    front = std::make_shared<AsyncWriter>(multi, capacity);
  }
  auto engine = std::make_shared<Engine>(logSeverityToLogLevel(next.severity), next.useLocalTime, next.clock, front);

  cfg_ = std::move(next);
  plog_ = engine;
  closed_ = false;
  // severity_ mirrors cfg_.severity for the lock-free check in newLogEntry.
  severity_.store(cfg_.severity, std::memory_order_release);
  const bool daily = cfg_.rotateDaily && chain->fileWriter != nullptr;
  // Without daily rotation the day is 0 and the writer pointer is null, so maybeRotateDaily
  // returns at its first check.
  currentDay_.store(daily ? dayKey(cfg_.clock->now(), cfg_.useLocalTime) : 0, std::memory_order_release);
  fileWriterRef_.store(daily ? chain->fileWriter : nullptr, std::memory_order_release);

  if (old) {
    // The old writer is closed only after the new engine is installed, and any lines it reports as
    // dropped become one warning written through the new engine.
    const std::uint64_t dropped = old->writer().closeWatched(stallTimeout_, flushed);
    if (dropped > 0) noteDropped(engine, dropped);
  }
  return {};
}

void LoggerCore::noteDropped(const std::shared_ptr<Engine>& engine, std::uint64_t dropped) {
  std::string* b = engine->open(Level::warn);
  if (b == nullptr) return;  // the new severity is error: warnings are dropped
  b->append(R"(,"service":)");
  appendJsonString(*b, cfg_.logName);
  b->append(R"(,"subsystem":"loglib","droppedLines":)");
  appendUint(*b, dropped);
  b->append(R"(,"comment":)");
  appendJsonString(*b,
                   "the previous log destination stopped accepting lines and was abandoned with lines still queued; "
                   "those lines were dropped");
  engine->finish(b, Level::warn);
}

void LoggerCore::Close() {
  std::unique_lock lock(mu_);
  // A second Close does nothing until Reconfigure clears closed_; the result of retire is ignored.
  if (closed_) return;
  closed_ = true;
  if (plog_) (void)plog_->writer().retire(stallTimeout_);
}

LogEntry LoggerCore::newLogEntry(Severity s) {
  LogEntry e;
  // logger_ is set even on entries that end up inactive, so dropped can still reach the logger.
  e.logger_ = this;
  // A stale severity_ during a reconfiguration is caught by the second check of cfg_.severity
  // under the shared lock.
  if (s < severity_.load(std::memory_order_acquire)) return e;  // fast-drop
  std::shared_lock lock(mu_);
  if (s < cfg_.severity || !plog_) return e;
  const Level level = logSeverityToLogLevel(s);
  std::string* b = plog_->open(level);
  // A null buffer from open leaves the entry inactive.
  if (b == nullptr) return e;
  b->append(R"(,"service":)");
  appendJsonString(*b, cfg_.logName);
  // The entry holds its own reference to the engine, so it can still finish after a
  // reconfiguration replaces plog_.
  e.engine_ = plog_;
  e.buf_ = b;
  e.level_ = level;
  e.fileWriter_ = fileWriterRef_.load(std::memory_order_acquire);
  e.rotateDaily_ = cfg_.rotateDaily;
  e.useLocalTime_ = cfg_.useLocalTime;
  return e;
}

void LoggerCore::writeEntry(const Engine* engine, std::string* buf, Level level) noexcept {
  if (buf == nullptr || engine == nullptr) return;
  std::shared_lock lock(mu_);
  // An exception stops here instead of escaping a noexcept function, which would end the process.
  try {
    engine->finish(buf, level);
  } catch (const std::exception& e) {
    std::printf("loglib: fault caught in writeEntry; the configuration lock will still be released: %s\n", e.what());
    (void)std::fflush(stdout);
  } catch (...) {
    std::printf("loglib: fault caught in writeEntry; the configuration lock will still be released: unknown fault\n");
    (void)std::fflush(stdout);
  }
}

void LoggerCore::maybeRotateDaily(RollingFileWriter* fileWriter, bool useLocalTime, const Clock& clock) {
  // Only the writer of the current configuration rotates: an entry opened
  // before a reconfiguration never rotates the new file writer.
  if (fileWriterRef_.load(std::memory_order_acquire) != fileWriter) return;
  // An entry at 23:59:59 and one at 00:00:01 give different day keys. The first thread to swap in
  // the new key rotates, and later threads find the key equal and return.
  const std::int64_t today = dayKey(clock.now(), useLocalTime);
  std::int64_t seen = currentDay_.load(std::memory_order_acquire);
  if (today == seen) return;
  // Of all writers that see the new day at once, one wins the swap.
  if (currentDay_.compare_exchange_strong(seen, today, std::memory_order_acq_rel)) (void)fileWriter->rotate();
}

}  // namespace detail

std::string sanitizeSoftwareName(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Only ASCII letters, digits, '-', '_' and '.' are kept, so "my app/1.0" becomes "myapp1.0".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.') {
      out += c;
    }
  }
  return out;
}

namespace detail {
Result<std::shared_ptr<Logger>> newLogger(std::string_view name, const std::vector<LoggerOption>& options,
                                          std::chrono::nanoseconds stallTimeout) {
  std::string clean = sanitizeSoftwareName(name);
  // A name with nothing left after cleaning becomes "log".
  if (clean.empty()) clean = "log";
  auto logger = std::make_shared<LoggerCore>(std::move(clean), stallTimeout);
  // The first Reconfigure builds the initial engine; if it fails, no logger is returned.
  if (Status s = logger->Reconfigure(options); !s) return std::unexpected(s.error());
  return logger;
}
}  // namespace detail

Result<std::shared_ptr<Logger>> New(std::string_view name, const std::vector<LoggerOption>& options) {
  return detail::newLogger(name, options, detail::kStallTimeout);
}

}  // namespace loglib
