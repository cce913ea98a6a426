#include "chain.h"

#include <string>

#include "file_cleaner.h"
#include "rolling_file_writer.h"
#include "syslog_writer.h"
#include "w3c_format.h"
#include "writers.h"

namespace loglib::detail {

namespace {

constexpr mode_t kDefaultFileMode = 0644;
constexpr mode_t kDefaultDirMode = 0755;
constexpr mode_t kSingleFileMode = 0600;

mode_t maskedOr(std::uint32_t mode, mode_t fallback) {
  return mode == 0 ? fallback : static_cast<mode_t>(mode & 0777U);
}

// The settings a cleanup pass of this configuration works with. They are
// taken when the chain is built rather than read from the logger during the
// pass: a pass that waited for the logger's lock would hold up a
// reconfiguration that is closing this very chain.
RetentionSettings retentionSettings(const LoggerConfig& cfg) {
  RetentionSettings s;
  s.logDir = cfg.logDir;
  s.maxFilesToKeep = cfg.maxFilesToKeep;
  s.maxTotalBytes = cfg.maxTotalBytes;
  s.maxAge = cfg.maxAge;
  s.gzipOnRotation = cfg.gzipOnRotation;
  s.localTime = cfg.useLocalTime;
  return s;
}

Result<Chain> fileChain(const LoggerConfig& cfg) {
  if (Status s = makeDirs(cfg.logDir, maskedOr(cfg.dirMode, kDefaultDirMode)); !s) {
    return std::unexpected(Error::wrap("loglib: create log directory " + cfg.logDir, s.error()));
  }
  RollingOptions o;
  o.linkPath = fileLinkPath(cfg);
  o.fileMode = maskedOr(cfg.fileMode, kDefaultFileMode);
  o.maxSize = cfg.maxSizeInBytes;
  o.backups = cfg.maxFilesToKeep;
  o.localTime = cfg.useLocalTime;
  o.clock = cfg.clock;
  o.owner = sudoOwner();
  o.retention = [settings = retentionSettings(cfg), clock = cfg.clock](
                    const std::string& linkPath, std::int64_t, const std::vector<FileInfo>& candidates,
                    TaskGroup& tasks) { fileCleaner(linkPath, candidates, settings, clock->now(), tasks); };
  if (cfg.formatW3C) {
    o.header = [name = cfg.logName, clock = cfg.clock](const FileInfo&) -> Result<std::string> {
      return w3cHeader(name, clock->now());
    };
  }
  auto rolling = std::make_shared<RollingFileWriter>(std::move(o));
  Chain chain;
  chain.fileWriter = rolling.get();
  if (cfg.formatW3C) {
    chain.writer = std::make_shared<ConsoleWriter>(
        rolling,
        [clock = cfg.clock](std::string& out, const ParsedLine& line) { appendW3CLine(out, line, clock->now()); });
  } else {
    chain.writer = std::make_shared<SinkWriter>(rolling);
  }
  if (cfg.debugToStderr) {
    chain.writer = std::make_shared<MultiWriter>(std::vector<std::shared_ptr<EntryWriter>>{
        chain.writer, std::make_shared<ConsoleWriter>(borrowedStderr(), cfg.colorOutput)});
  }
  return chain;
}

Chain singleFileChain(const LoggerConfig& cfg) {
  RollingOptions o;
  o.linkPath = cfg.singleFilePath;
  o.fileMode = kSingleFileMode;
  o.clock = cfg.clock;
  o.owner = sudoOwner();
  Chain chain;
  chain.writer = std::make_shared<SinkWriter>(std::make_shared<RollingFileWriter>(std::move(o)));
  return chain;
}

}  // namespace

std::string fileLinkPath(const LoggerConfig& cfg) {
  return joinPath(cfg.logDir, cfg.logName + (cfg.formatW3C ? ".log" : ".jsonl"));
}

Result<Chain> buildChain(const LoggerConfig& cfg) {
  Chain chain;
  switch (cfg.dest) {
    case DstDiscard:
      chain.writer = std::make_shared<ConsoleWriter>(std::make_shared<DiscardWriter>(), cfg.colorOutput);
      break;
    case DstStdout: chain.writer = std::make_shared<ConsoleWriter>(borrowedStdout(), cfg.colorOutput); break;
    case DstStderr: chain.writer = std::make_shared<ConsoleWriter>(borrowedStderr(), cfg.colorOutput); break;
    case DstFile: return fileChain(cfg);
    case DstSyslog: chain.writer = newSyslogWriter({cfg.network, cfg.address, cfg.tag, cfg.marker}, cfg.clock); break;
    case DstCustomWriter: chain.writer = std::make_shared<ConsoleWriter>(cfg.customWriter, cfg.colorOutput); break;
    case DstCustomWriterJSON: chain.writer = std::make_shared<RawWriter>(cfg.customWriter); break;
    case DstSingleFile: return singleFileChain(cfg);
    default: return fail("loglib: destination " + std::to_string(cfg.dest) + " is not available in this build");
  }
  return chain;
}

}  // namespace loglib::detail
