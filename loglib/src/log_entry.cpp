/*
 * Builds one JSON log line per LogEntry. Each field method appends a comma, a quoted key and an
 * encoded value to a pooled line buffer, and finish hands that buffer to the entry's Engine. An
 * entry without a buffer is inactive, and most field methods return at once after checking
 * active(). The buffer, engine and file-writer pointer come from LoggerCore::newLogEntry, and
 * finish may first ask the logger to rotate the day's file. release recycles the buffer and drops
 * the engine reference, and move assignment passes both to the new owner.
 */
#include "loglib/log_entry.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "json_encoder.h"
#include "logger_core.h"

namespace loglib {

namespace {
// Lower-case digits that Hex indexes with each half of a byte.
constexpr char kHex[] = "0123456789abcdef";
}

LogEntry& LogEntry::operator=(LogEntry&& other) noexcept {
  // Self-assignment returns early, since release would otherwise recycle the buffer this entry
  // still needs.
  if (this == &other) return *this;
  release();
  logger_ = other.logger_;
  engine_ = std::move(other.engine_);
  // Leaving other.buf_ null keeps the moved-from entry from recycling the buffer this entry now
  // owns.
  buf_ = std::exchange(other.buf_, nullptr);
  fileWriter_ = other.fileWriter_;
  level_ = other.level_;
  rotateDaily_ = other.rotateDaily_;
  useLocalTime_ = other.useLocalTime_;
  return *this;
}

void LogEntry::release() noexcept {
  // The buffer goes back to the pool and buf_ becomes null in one step, so a later release passes
  // null.
  detail::recycleLineBuffer(std::exchange(buf_, nullptr));
  engine_.reset();
}

void LogEntry::key(std::string_view k) {
  // Keys are written unchanged, without escaping.
  const std::size_t old = buf_->size();
  // Grows the buffer by the key plus four bytes for the comma, two quotes and the colon. For
  // example, old 10 and key "id" give size 16, with ,"id": in bytes 10 to 15.
  buf_->resize_and_overwrite(old + k.size() + 4, [&](char* p, std::size_t n) {
    p[old] = ',';
    p[old + 1] = '"';
    std::memcpy(p + old + 2, k.data(), k.size());
    p[n - 2] = '"';
    p[n - 1] = ':';
    return n;
  });
}

LogEntry::TimePoint LogEntry::now() const { return engine_->clock().now(); }

void LogEntry::commentFormatted(std::string_view format, std::span<const FormatArg> args) {
  strfFormatted("comment", format, args);
}

void LogEntry::strfFormatted(std::string_view k, std::string_view format, std::span<const FormatArg> args) {
  // One scratch string per thread is reused, so formatting does not allocate anew on each call.
  thread_local std::string text;
  text.clear();
  formatPrintf(text, format, args);
  key(k);
  detail::appendJsonString(*buf_, text);
  // A scratch string that grew past 64 KiB is released, so one huge message is not held by the
  // thread afterwards.
  if (text.capacity() > 65536) std::string().swap(text);
}

void LogEntry::appendAny(const AnyValue& v) {
  // Each alternative gets its own encoder; any alternative not named in the branches falls to the
  // last one and is written as a JSON string.
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          buf_->append("null");
        } else if constexpr (std::is_same_v<T, bool>) {
          buf_->append(x ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          detail::appendInt(*buf_, x);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          detail::appendUint(*buf_, x);
        } else if constexpr (std::is_same_v<T, double>) {
          detail::appendFloat64(*buf_, x);
        } else {
          detail::appendJsonString(*buf_, x);
        }
      },
      v);
}

LogEntry& LogEntry::Anys(const std::map<std::string, AnyValue>& values) {
  if (!active()) return *this;
  // std::map walks its keys in sorted order, so members appear sorted by key, not in insertion
  // order.
  for (const auto& [k, v] : values) {
    key(k);
    appendAny(v);
  }
  return *this;
}

LogEntry& LogEntry::Array(std::string_view k, const std::map<std::string, AnyValue>& values) {
  if (!active()) return *this;
  key(k);
  buf_->push_back('[');
  bool first = true;
  // Each pair becomes a one-member object, so a map of a:1 and b:true gives [{"a":1},{"b":true}];
  // names are written without escaping.
  for (const auto& [name, v] : values) {
    if (!first) buf_->push_back(',');
    first = false;
    buf_->append("{\"");
    buf_->append(name);
    buf_->append("\":");
    appendAny(v);
    buf_->push_back('}');
  }
  buf_->push_back(']');
  return *this;
}

LogEntry& LogEntry::Bool(std::string_view k, bool value) {
  if (!active()) return *this;
  key(k);
  buf_->append(value ? "true" : "false");
  return *this;
}

LogEntry& LogEntry::Bytes(std::string_view k, std::span<const std::uint8_t> value) {
  // The bytes are passed to Str as characters of the same length.
  return Str(k, std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

// Checks active() first, so an inactive entry never formats the address.
LogEntry& LogEntry::CliIP(const IpAddress& ip) { return active() ? Str("clientIp", ip.toString()) : *this; }
LogEntry& LogEntry::CliIPs(std::string_view ip) { return Str("clientIp", ip); }
LogEntry& LogEntry::CliPort(std::int64_t port) { return Num("clientPort", port); }

LogEntry& LogEntry::Dur(std::string_view k, std::chrono::nanoseconds d) {
  if (!active()) return *this;
  key(k);
  detail::appendDurationMillis(*buf_, d);
  return *this;
}

LogEntry& LogEntry::DurHuman(std::string_view k, std::chrono::nanoseconds d) {
  return active() ? Str(k, humanDuration(d)) : *this;
}

LogEntry& LogEntry::Error(const ::loglib::Error& err) { return Str("error", err.message()); }
// A null error adds no member.
LogEntry& LogEntry::Error(const ::loglib::Error* err) { return err == nullptr ? *this : Error(*err); }

LogEntry& LogEntry::FromFunc(bool on, const char* caller) { return on ? Str("caller", caller) : *this; }
LogEntry& LogEntry::Func(bool on, const char* caller) { return on ? Str("func", caller) : *this; }

LogEntry& LogEntry::Hex(std::string_view k, std::span<const std::uint8_t> value) {
  if (!active()) return *this;
  key(k);
  buf_->push_back('"');
  // Each byte becomes two lower-case digits, high half first, so 0xA7 gives "a7".
  for (std::uint8_t b : value) {
    buf_->push_back(kHex[b >> 4]);
    buf_->push_back(kHex[b & 0xF]);
  }
  buf_->push_back('"');
  return *this;
}

LogEntry& LogEntry::Lath(TimePoint start) { return active() ? DurHuman("latencyHuman", now() - start) : *this; }
LogEntry& LogEntry::Latm(TimePoint start) { return active() ? Dur("latencyMillisec", now() - start) : *this; }
LogEntry& LogEntry::Latmh(TimePoint start) {
  if (!active()) return *this;
  // Reading the clock once keeps the millisecond field and the human field on the same duration.
  const auto d = now() - start;
  return Dur("latencyMillisec", d).DurHuman("latencyHuman", d);
}
LogEntry& LogEntry::Lats(TimePoint start) {
  if (!active()) return *this;
  // The duration is written as seconds in a double, so 1500 ms gives 1.5.
  return Num("latencySec", std::chrono::duration<double>(now() - start).count());
}
LogEntry& LogEntry::Latsh(TimePoint start) {
  if (!active()) return *this;
  const auto d = now() - start;
  return Num("latencySec", std::chrono::duration<double>(d).count()).DurHuman("latencyHuman", d);
}

LogEntry& LogEntry::Mtd(std::string_view method) { return Str("method", method); }
LogEntry& LogEntry::Proto(std::string_view protocol) { return Str("protocol", protocol); }
LogEntry& LogEntry::Sess(std::string_view session) { return Str("sessionId", session); }
LogEntry& LogEntry::SrvIP(const IpAddress& ip) { return active() ? Str("serverIp", ip.toString()) : *this; }
LogEntry& LogEntry::SrvIPs(std::string_view ip) { return Str("serverIp", ip); }
LogEntry& LogEntry::SrvPort(std::int64_t port) { return Num("serverPort", port); }

LogEntry& LogEntry::Stack() {
  if (!active()) return *this;
  void* frames[64];
  // At most 64 return addresses are captured; the text lists them as pointers, one per line, not
  // as symbol names.
  const int n = ::backtrace(frames, 64);
  std::string text;
  char addr[24];
  for (int i = 1; i < n; ++i) {  // the first frame is this function
    std::snprintf(addr, sizeof addr, "%p\n", frames[i]);
    text += addr;
  }
  return Str("stack", text);
}

LogEntry& LogEntry::Status(std::int64_t code) { return Num("statusCode", code); }

void LogEntry::appendStr(std::string_view k, std::string_view value) {
  key(k);
  detail::appendJsonString(*buf_, value);
}

// An empty value adds no member at all.
LogEntry& LogEntry::StrOpt(std::string_view k, std::string_view value) { return value.empty() ? *this : Str(k, value); }

LogEntry& LogEntry::Strs(std::string_view k, std::span<const std::string> values) {
  if (!active()) return *this;
  key(k);
  buf_->push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) buf_->push_back(',');
    detail::appendJsonString(*buf_, values[i]);
  }
  buf_->push_back(']');
  return *this;
}

LogEntry& LogEntry::Time(std::string_view k, TimePoint t) {
  if (!active()) return *this;
  key(k);
  buf_->push_back('"');
  detail::appendTimestamp(*buf_, t, engine_->localTime());
  buf_->push_back('"');
  return *this;
}

LogEntry& LogEntry::User(std::string_view user) { return Str("username", user); }

void LogEntry::dropped() noexcept {
  if (logger_ != nullptr) logger_->writeEntry(nullptr, nullptr, level_);
}

void LogEntry::finish() {
  // The daily check runs only for entries that carried daily rotation and a file writer when they
  // were opened.
  if (rotateDaily_ && fileWriter_ != nullptr) logger_->maybeRotateDaily(fileWriter_, useLocalTime_, engine_->clock());
  // buf_ is cleared before the handoff, so the entry no longer owns the buffer once the engine has
  // it; the engine reference is dropped afterwards.
  std::string* b = std::exchange(buf_, nullptr);
  engine_->finish(b, level_);
  engine_.reset();
}

namespace detail {
std::string typeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd name and status 0 on success. On any failure the mangled
  // type_info name is kept, and freeing a null result does nothing.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name != nullptr ? name : type.name();
  std::free(name);  // NOLINT(cppcoreguidelines-no-malloc): allocated by __cxa_demangle
  return out;
}
}  // namespace detail

}  // namespace loglib
