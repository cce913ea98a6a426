#include "chain.h"

#include <string>

#include "file_cleaner.h"
#include "rolling_file_writer.h"
#include "signing_writer.h"
#include "syslog_writer.h"
#include "w3c_format.h"
#include "writers.h"

namespace loglib::detail {

namespace {

constexpr mode_t kDefaultFileMode = 0644;
constexpr mode_t kDefaultDirMode = 0755;
constexpr mode_t kSingleFileMode = 0600;

// Where a cleanup pass learns which segment the chain's signing writer is
// writing. Set once, before the writer's first line; passes run later.
class SignerSlot {
 public:
  void set(const std::shared_ptr<const SigningWriter>& signer) {
    const std::scoped_lock lock(mu_);
    signer_ = signer;
  }
  [[nodiscard]] std::optional<ChainPosition> position() const {
    std::shared_ptr<const SigningWriter> signer;
    {
      const std::scoped_lock lock(mu_);
      signer = signer_.lock();
    }
    if (!signer) return std::nullopt;
    return signer->position();
  }

 private:
  mutable std::mutex mu_;
  std::weak_ptr<const SigningWriter> signer_;  // the writer owns the rolling file writer, not the reverse
};

bool signedDestination(const LoggerConfig& cfg) {
  return signingRequested(cfg) && (cfg.dest == DstStdout || cfg.dest == DstStderr || cfg.dest == DstFile ||
                                   cfg.dest == DstCustomWriter || cfg.dest == DstCustomWriterJSON);
}

// The signing writer over `inner`, with its first chain-start line written;
// made known to `slot` (when given) before that line opens a file.
std::shared_ptr<SigningWriter> newSigner(const LoggerConfig& cfg, std::shared_ptr<ByteWriter> inner,
                                         RollingFileWriter* rolling, SignerSlot* slot = nullptr) {
  auto signer = std::make_shared<SigningWriter>(SigningSettings{.secret = cfg.chainSecret,
                                                                .serviceName = cfg.logName,
                                                                .useLocalTime = cfg.useLocalTime,
                                                                .keyForFile = cfg.chainKeyForFile,
                                                                .anchorSink = cfg.chainAnchorSink,
                                                                .clock = cfg.clock},
                                                std::move(inner), rolling);
  if (slot != nullptr) slot->set(signer);
  signer->writeSOAToInner();
  return signer;
}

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
  o.listingLock = &compressionLock();
  auto slot = std::make_shared<SignerSlot>();
  o.retention = [settings = retentionSettings(cfg), clock = cfg.clock, slot](const std::string& linkPath, std::int64_t,
                                                                             const std::vector<FileInfo>& candidates,
                                                                             TaskGroup& tasks) {
    RetentionSettings s = settings;
    s.signer = slot->position();
    fileCleaner(linkPath, candidates, s, clock->now(), tasks);
  };
  if (cfg.formatW3C) {
    o.header = [name = cfg.logName, clock = cfg.clock](const FileInfo&) -> Result<std::string> {
      return w3cHeader(name, clock->now());
    };
  }
  auto rolling = std::make_shared<RollingFileWriter>(std::move(o));
  Chain chain;
  chain.fileWriter = rolling.get();
  if (signedDestination(cfg)) {
    auto signer = newSigner(cfg, rolling, rolling.get(), slot.get());
    // Installed after the first chain-start line: from now on every file
    // the writer opens starts a new segment.
    rolling->setHeader(signer->rotationHook());
    chain.signer = signer;
    chain.writer = signer;
  } else if (cfg.formatW3C) {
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

bool signingRequested(const LoggerConfig& cfg) {
  return !cfg.chainSecret.empty() || static_cast<bool>(cfg.chainKeyForFile);
}

std::string fileLinkPath(const LoggerConfig& cfg) {
  return joinPath(cfg.logDir, cfg.logName + (cfg.formatW3C ? ".log" : ".jsonl"));
}

Result<Chain> buildChain(const LoggerConfig& cfg) {
  Chain chain;
  switch (cfg.dest) {
    case DstDiscard:
      chain.writer = std::make_shared<ConsoleWriter>(std::make_shared<DiscardWriter>(), cfg.colorOutput);
      break;
    case DstStdout:
    case DstStderr:
    case DstCustomWriter:
    case DstCustomWriterJSON:
      if (signedDestination(cfg)) {
        // Signed lines reach the sink as JSON, never console-formatted; the
        // sink is not the writer's to close.
        auto sink = cfg.dest == DstStdout   ? borrowedStdout()
                    : cfg.dest == DstStderr ? borrowedStderr()
                                            : cfg.customWriter;
        chain.signer = newSigner(cfg, std::move(sink), nullptr);
        chain.writer = chain.signer;
      } else if (cfg.dest == DstStdout) {
        chain.writer = std::make_shared<ConsoleWriter>(borrowedStdout(), cfg.colorOutput);
      } else if (cfg.dest == DstStderr) {
        chain.writer = std::make_shared<ConsoleWriter>(borrowedStderr(), cfg.colorOutput);
      } else if (cfg.dest == DstCustomWriter) {
        chain.writer = std::make_shared<ConsoleWriter>(cfg.customWriter, cfg.colorOutput);
      } else {
        chain.writer = std::make_shared<RawWriter>(cfg.customWriter);
      }
      break;
    case DstFile: return fileChain(cfg);
    case DstSyslog: chain.writer = newSyslogWriter({cfg.network, cfg.address, cfg.tag, cfg.marker}, cfg.clock); break;
    case DstSingleFile: return singleFileChain(cfg);
    default: return fail("loglib: destination " + std::to_string(cfg.dest) + " is not available in this build");
  }
  return chain;
}

}  // namespace loglib::detail
