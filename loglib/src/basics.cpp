// Small pieces of the public API: errors, level names, the system clock,
// IP addresses and the option setters.
#include <arpa/inet.h>

#include <cstring>

#include "loglib/clock.h"
#include "loglib/error.h"
#include "loglib/ip_address.h"
#include "loglib/options.h"
#include "loglib/severity.h"

namespace loglib {

// Example: wrapping an error "permission denied" with context "open" gives "open: permission
// denied"; the cause is kept so errnoValue and is can search it.
Error Error::wrap(std::string_view context, Error cause) {
  Error e(std::string(context) + ": " + cause.message());
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

// Keeps errnum in the error so errnoValue and is can find it after wrapping.
Error Error::fromErrno(std::string_view what, int errnum) {
  char buf[256];
  // GNU strerror_r returns the text, in buf or static storage.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return Error(std::string(what) + ": " + text, errnum);
}

// Walks from the outermost error through each cause and returns the first non-zero errno, or 0
// when none carries one.
int Error::errnoValue() const noexcept {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->errno_ != 0) return e->errno_;
  }
  return 0;
}

// Searches the whole cause chain; with errnum 0 it matches the first link that carries no errno.
bool Error::is(int errnum) const noexcept {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->errno_ == errnum) return true;
  }
  return false;
}

std::string_view levelName(Level level) noexcept {
  switch (level) {
    case Level::trace: return "trace";
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warn: return "warn";
    case Level::error: return "error";
    case Level::fatal: return "fatal";
    case Level::panic: return "panic";
  }
  // Reached only for a value outside the enumerators, such as a Level cast from 0.
  return "info";
}

namespace {
class SystemClock final : public Clock {
 public:
  [[nodiscard]] std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};
}  // namespace

// A single instance, created on the first call, is shared by every caller.
std::shared_ptr<const Clock> systemClock() {
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

// Tries the dotted IPv4 form first, then IPv6. Copying into a std::string gives inet_pton the
// terminated text it needs.
std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  const std::string s(text);
  IpAddress ip;
  if (::inet_pton(AF_INET, s.c_str(), ip.bytes_.data()) == 1) {
    ip.v4_ = true;
    return ip;
  }
  if (::inet_pton(AF_INET6, s.c_str(), ip.bytes_.data()) == 1) {
    ip.v4_ = false;
    return ip;
  }
  return std::nullopt;
}

IpAddress IpAddress::v4(std::array<std::uint8_t, 4> bytes) {
  IpAddress ip;
  std::memcpy(ip.bytes_.data(), bytes.data(), 4);
  ip.v4_ = true;
  return ip;
}

IpAddress IpAddress::v6(std::array<std::uint8_t, 16> bytes) {
  IpAddress ip;
  ip.bytes_ = bytes;
  ip.v4_ = false;
  return ip;
}

// The buffer fits the longest IPv6 text; a failed conversion yields an empty string.
std::string IpAddress::toString() const {
  char buf[INET6_ADDRSTRLEN];
  if (::inet_ntop(v4_ ? AF_INET : AF_INET6, bytes_.data(), buf, sizeof buf) == nullptr) return {};
  return buf;
}

// Each setter only captures its value and assigns it when applied; none checks the value, so
// checking falls to the validation of the whole configuration.
LoggerOption OptDestination(Destination d) {
  return [d](LoggerConfig& c) { c.dest = d; };
}
LoggerOption OptSeverity(Severity s) {
  return [s](LoggerConfig& c) { c.severity = s; };
}
LoggerOption OptColorOutput(bool on) {
  return [on](LoggerConfig& c) { c.colorOutput = on; };
}
// Copies every field as it is, so zero and negative sentinels reach the configuration unchanged
// for later interpretation.
LoggerOption OptFileOptions(FileOptions o) {
  return [o = std::move(o)](LoggerConfig& c) {
    c.logDir = o.LogDir;
    c.maxFilesToKeep = o.MaxFilesToKeep;
    c.maxSizeInBytes = o.MaxSizeInBytes;
    c.maxTotalBytes = o.MaxTotalBytes;
    c.maxAge = o.MaxAge;
    c.gzipOnRotation = o.GzipOnRotation;
    c.useLocalTime = o.UseLocalTime;
    c.debugToStderr = o.DebugToStderr;
    c.rotateDaily = o.RotateDaily;
    c.fileMode = o.FileMode;
    c.dirMode = o.DirMode;
  };
}
LoggerOption OptBufferSize(std::int64_t n) {
  return [n](LoggerConfig& c) { c.bufferSize = n; };
}
LoggerOption OptW3C(bool on) {
  return [on](LoggerConfig& c) { c.formatW3C = on; };
}
LoggerOption OptSyslog(std::string network, std::string address, std::string tag, std::string marker) {
  return [network = std::move(network), address = std::move(address), tag = std::move(tag),
          marker = std::move(marker)](LoggerConfig& c) {
    c.network = network;
    c.address = address;
    c.tag = tag;
    c.marker = marker;
  };
}
LoggerOption OptIOWriter(std::shared_ptr<ByteWriter> w) {
  return [w = std::move(w)](LoggerConfig& c) { c.customWriter = w; };
}
LoggerOption OptMultiWriter(std::shared_ptr<ByteWriter> w) {
  return [w = std::move(w)](LoggerConfig& c) { c.customMultiWriter = w; };
}
LoggerOption OptSingleFile(std::string path) {
  return [p = std::move(path)](LoggerConfig& c) { c.singleFilePath = p; };
}
// The captured key is copied into the configuration on every application of the option.
LoggerOption OptChainSecret(std::vector<std::uint8_t> key) {
  return [k = std::move(key)](LoggerConfig& c) { c.chainSecret = k; };
}
LoggerOption OptChainRequired(bool on) {
  return [on](LoggerConfig& c) { c.chainRequired = on; };
}
LoggerOption OptChainKeyFunc(ChainKeyFunc f) {
  return [f = std::move(f)](LoggerConfig& c) { c.chainKeyForFile = f; };
}
LoggerOption OptChainAnchorSink(ChainAnchorFunc f) {
  return [f = std::move(f)](LoggerConfig& c) { c.chainAnchorSink = f; };
}
LoggerOption OptClock(std::shared_ptr<const Clock> clock) {
  return [k = std::move(clock)](LoggerConfig& c) { c.clock = k; };
}

}  // namespace loglib
