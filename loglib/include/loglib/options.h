// The logger's configuration and the options that set it. Options are
// callbacks applied in order to a copy of the configuration (Reconfigure).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loglib/chain_anchor.h"
#include "loglib/clock.h"
#include "loglib/severity.h"
#include "loglib/writer.h"

namespace loglib {

// Settings of the rolling log files (destination 3).
struct FileOptions {
  std::string LogDir;
  std::int64_t MaxFilesToKeep = 0;    // negative: 365
  std::int64_t MaxSizeInBytes = 0;    // 0: never rotate by size; negative: 8 MiB
  std::int64_t MaxTotalBytes = 0;     // 0 or less: no budget
  std::chrono::nanoseconds MaxAge{};  // 0 or less: no age limit
  bool GzipOnRotation = false;
  bool UseLocalTime = false;
  bool DebugToStderr = false;
  bool RotateDaily = false;
  std::uint32_t FileMode = 0;  // 0: 0644; low nine bits used
  std::uint32_t DirMode = 0;   // 0: 0755; low nine bits used
};

// Returns the key for one segment of a signed chain; an empty key keeps the
// one in force. Called on the thread that writes the segment's first line.
using ChainKeyFunc = std::function<std::vector<std::uint8_t>(const std::string& chainId, std::uint64_t seq)>;
// Receives the final anchor of every segment that ends and of the chain at
// Close, on the writer's task, never under a lock of the library.
using ChainAnchorFunc = std::function<void(const ChainAnchor&)>;

// Every setting an option can change. Reconfigure copies the current one,
// applies the options, and validates the result.
struct LoggerConfig {
  std::string logName;
  std::int64_t bufferSize = 0;  // queue capacity; negative: 5000; 0: hand-off
  Severity severity = SeverityInfo;
  Destination dest = DstStderr;
  bool colorOutput = false;
  std::string logDir;
  std::uint32_t fileMode = 0;
  std::uint32_t dirMode = 0;
  std::int64_t maxFilesToKeep = 0;
  std::int64_t maxSizeInBytes = 0;
  std::int64_t maxTotalBytes = 0;
  std::chrono::nanoseconds maxAge{};
  bool gzipOnRotation = false;
  bool useLocalTime = false;
  bool debugToStderr = false;
  bool formatW3C = false;
  bool rotateDaily = false;
  std::string network;
  std::string address;
  std::string tag;
  std::string marker;
  // Not carried over by Reconfigure: a configuration that uses them sets them again.
  std::shared_ptr<ByteWriter> customWriter;
  std::shared_ptr<ByteWriter> customMultiWriter;
  std::string singleFilePath;
  std::vector<std::uint8_t> chainSecret;
  bool chainRequired = false;
  ChainKeyFunc chainKeyForFile;
  ChainAnchorFunc chainAnchorSink;
  // The wall clock for time stamps, names and retention; the system clock
  // when unset.
  std::shared_ptr<const Clock> clock;
};

using LoggerOption = std::function<void(LoggerConfig&)>;

[[nodiscard]] LoggerOption OptDestination(Destination d);
[[nodiscard]] LoggerOption OptSeverity(Severity s);
[[nodiscard]] LoggerOption OptColorOutput(bool on);
[[nodiscard]] LoggerOption OptFileOptions(FileOptions o);
[[nodiscard]] LoggerOption OptBufferSize(std::int64_t n);
// Destination 3 in the W3C extended log file format (logName.log). Signing
// does not combine with it: dropped, or refused with OptChainRequired.
[[nodiscard]] LoggerOption OptW3C(bool on);
// Destination 4: `network` "udp", "tcp" (also with 4 or 6), "unix" or
// "unixgram"; `address` "host:port" or a socket path beginning with "/"; `tag`
// and `marker` go into every message as they are (either may be empty).
[[nodiscard]] LoggerOption OptSyslog(std::string network, std::string address, std::string tag, std::string marker);
[[nodiscard]] LoggerOption OptIOWriter(std::shared_ptr<ByteWriter> w);
[[nodiscard]] LoggerOption OptMultiWriter(std::shared_ptr<ByteWriter> w);
[[nodiscard]] LoggerOption OptSingleFile(std::string path);
// Signs every JSON line of destinations 1, 2, 3, 5 and 6 with HMAC-SHA-256
// chained through the lines (see chain_verify.h for checking). The key is
// copied; the library never logs it or writes it to a file. The signing
// writer wipes its copy when its chain ends; the configuration keeps one
// for later reconfigurations.
[[nodiscard]] LoggerOption OptChainSecret(std::vector<std::uint8_t> key);
// Fail the configuration instead of logging unsigned where signing does not
// apply (syslog, W3C format).
[[nodiscard]] LoggerOption OptChainRequired(bool on);
[[nodiscard]] LoggerOption OptChainKeyFunc(ChainKeyFunc f);
[[nodiscard]] LoggerOption OptChainAnchorSink(ChainAnchorFunc f);
[[nodiscard]] LoggerOption OptClock(std::shared_ptr<const Clock> c);

}  // namespace loglib
