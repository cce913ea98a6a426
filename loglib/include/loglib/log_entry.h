// LogEntry: one log line under construction.
//
// Opened from a Logger (Trc, Dbg, Inf, Wrn, Err, Sev), extended with chained
// field calls that append JSON members in call order, and finished with
// Write, which hands the line to the configuration's writer chain:
//
//   log.Inf().Svc("installer").Fn("ensureFolderExists").Tag("+entry")
//      .Str("dir", dir).Comment("Creating directory %s", dir).Write();
//
// An entry below the configured severity is a fast-drop entry: every call
// returns at once and Write writes nothing. An entry is built and written by
// one thread, written at most once; an entry destroyed unwritten is dropped.
// Entries are cheap to move and allocate nothing once the buffer pool is
// warm.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "loglib/error.h"
#include "loglib/format.h"
#include "loglib/ip_address.h"
#include "loglib/severity.h"

namespace loglib {

namespace detail {
class LoggerCore;
class Engine;
class RollingFileWriter;
void appendJsonString(std::string& out, std::string_view s);
void appendInt(std::string& out, std::int64_t v);
void appendUint(std::string& out, std::uint64_t v);
void appendFloat64(std::string& out, double v);
void appendFloat32(std::string& out, float v);
std::string typeName(const std::type_info& type);
}  // namespace detail

// A value of Anys and Array.
using AnyValue = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string>;

class LogEntry {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  LogEntry() = default;  // a fast-drop entry of no logger
  LogEntry(LogEntry&& other) noexcept { *this = std::move(other); }
  LogEntry& operator=(LogEntry&& other) noexcept;
  LogEntry(const LogEntry&) = delete;
  LogEntry& operator=(const LogEntry&) = delete;
  ~LogEntry() {
    if (buf_ != nullptr) release();
  }

  // Whether the entry will produce a line (false for a fast-drop entry).
  [[nodiscard]] bool active() const noexcept { return buf_ != nullptr; }

  // A member in the value's natural JSON form: bool, number, string,
  // duration (milliseconds), time point; anything else as its "%v" text.
  template <typename T>
  LogEntry& Any(std::string_view key, const T& value);
  // Each member of `values`, in key order.
  LogEntry& Anys(const std::map<std::string, AnyValue>& values);
  // key = [{"k":v}, ...] in key order.
  LogEntry& Array(std::string_view key, const std::map<std::string, AnyValue>& values);
  LogEntry& Bool(std::string_view key, bool value);
  // The bytes as a JSON string.
  LogEntry& Bytes(std::string_view key, std::span<const std::uint8_t> value);
  LogEntry& CliIP(const IpAddress& ip);   // "clientIp"
  LogEntry& CliIPs(std::string_view ip);  // "clientIp"
  LogEntry& CliPort(std::int64_t port);   // "clientPort"
  // "comment": `format` with the arguments formatted in, printf-style
  // (format.h). Nothing when the format is empty. Never formats on a
  // fast-drop entry.
  template <typename... Args>
  LogEntry& Comment(std::string_view format, const Args&... args);
  // A JSON number of milliseconds (30000, 1.500000, -2).
  LogEntry& Dur(std::string_view key, std::chrono::nanoseconds d);
  // The duration as text: "1.5s", "250ms", "1h2m3s".
  LogEntry& DurHuman(std::string_view key, std::chrono::nanoseconds d);
  // "error": the error's message. Nothing for a null pointer.
  LogEntry& Error(const ::loglib::Error& err);
  LogEntry& Error(const ::loglib::Error* err);
  // Pairs of key and value: Fields("user", name, "attempt", 3).
  template <typename... Args>
  LogEntry& Fields(const Args&... keysAndValues);
  // "fn"
  LogEntry& Fn(std::string_view fn) { return Str("fn", fn); }
  // "caller": the calling function's name, when `on`.
  LogEntry& FromFunc(bool on, const char* caller = __builtin_FUNCTION());
  // "func": the calling function's name, when `on`.
  LogEntry& Func(bool on, const char* caller = __builtin_FUNCTION());
  // Lowercase hexadecimal.
  LogEntry& Hex(std::string_view key, std::span<const std::uint8_t> value);
  // Latency since `start`: "latencyHuman" as text.
  LogEntry& Lath(TimePoint start);
  // "latencyMillisec" as a number of milliseconds.
  LogEntry& Latm(TimePoint start);
  // Both "latencyMillisec" and "latencyHuman".
  LogEntry& Latmh(TimePoint start);
  // "latencySec" as a number of seconds.
  LogEntry& Lats(TimePoint start);
  // Both "latencySec" and "latencyHuman".
  LogEntry& Latsh(TimePoint start);
  LogEntry& Mtd(std::string_view method);  // "method"
  // A JSON number chosen by the numeric type of `value`; "NAN" (a string)
  // for anything that is not a number.
  template <typename T>
  LogEntry& Num(std::string_view key, const T& value);
  LogEntry& Proto(std::string_view protocol);  // "protocol"
  LogEntry& Sess(std::string_view session);    // "sessionId"
  LogEntry& SrvIP(const IpAddress& ip);        // "serverIp"
  LogEntry& SrvIPs(std::string_view ip);       // "serverIp"
  LogEntry& SrvPort(std::int64_t port);        // "serverPort"
  // "stack": the return addresses of the calling thread, innermost first.
  LogEntry& Stack();
  LogEntry& Status(std::int64_t code);  // "statusCode"
  LogEntry& Str(std::string_view key, std::string_view value) {
    if (active()) appendStr(key, value);
    return *this;
  }
  // Str, only when `value` is not empty.
  LogEntry& StrOpt(std::string_view key, std::string_view value);
  template <typename... Args>
  LogEntry& Strf(std::string_view key, std::string_view format, const Args&... args);
  LogEntry& Strs(std::string_view key, std::span<const std::string> values);
  // The value's "%v" text.
  template <typename T>
  LogEntry& Struct(std::string_view key, const T& value);
  // "subsystem"
  LogEntry& Svc(std::string_view subsystem) { return Str("subsystem", subsystem); }
  // "tag", only when not empty
  LogEntry& Tag(std::string_view tag) { return tag.empty() ? *this : Str("tag", tag); }
  // The time in the line's own time format and zone.
  LogEntry& Time(std::string_view key, TimePoint t);
  // The name of T.
  template <typename T>
  LogEntry& TypeOf(std::string_view key, const T& value);
  LogEntry& User(std::string_view user);  // "username"

  // Finishes the line and hands it to the writer chain the entry was opened
  // on. Takes no logger lock. With daily rotation, the first entry of a new
  // day rotates the file first (exactly one writer wins that). On a
  // fast-drop entry it does nothing.
  void Write() {
    if (active()) {
      finish();
    } else {
      dropped();
    }
  }

 private:
  friend class detail::LoggerCore;

  void key(std::string_view k);
  void appendStr(std::string_view k, std::string_view value);
  void finish();
  void dropped() noexcept;
  void commentFormatted(std::string_view format, std::span<const FormatArg> args);
  void strfFormatted(std::string_view key, std::string_view format, std::span<const FormatArg> args);
  void appendAny(const AnyValue& v);
  void release() noexcept;
  [[nodiscard]] TimePoint now() const;

  detail::LoggerCore* logger_ = nullptr;
  std::shared_ptr<detail::Engine> engine_;  // the chain the entry was opened on
  std::string* buf_ = nullptr;              // pooled line buffer; null when dropped
  detail::RollingFileWriter* fileWriter_ = nullptr;
  Level level_ = Level::info;
  bool rotateDaily_ = false;
  bool useLocalTime_ = false;
};

// ---- templates ----

namespace detail {
template <typename T>
struct IsTimePoint : std::false_type {};
template <typename C, typename D>
struct IsTimePoint<std::chrono::time_point<C, D>> : std::true_type {};
}  // namespace detail

template <typename T>
LogEntry& LogEntry::Num(std::string_view k, const T& value) {
  if (!active()) return *this;
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_enum_v<D>) {
    // A named type over a number is encoded by that number.
    return Num(k, static_cast<std::underlying_type_t<D>>(value));
  }
  key(k);
  constexpr bool kNumber = std::is_arithmetic_v<D> && !std::is_same_v<D, bool> && !std::is_same_v<D, char>;
  if constexpr (!kNumber) {
    detail::appendJsonString(*buf_, "NAN");
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    detail::appendInt(*buf_, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<D>) {
    detail::appendUint(*buf_, static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<D, float>) {
    detail::appendFloat32(*buf_, value);
  } else {
    detail::appendFloat64(*buf_, static_cast<double>(value));
  }
  return *this;
}

template <typename... Args>
LogEntry& LogEntry::Comment(std::string_view format, const Args&... args) {
  if (!active() || format.empty()) return *this;
  if constexpr (sizeof...(Args) == 0) {
    commentFormatted(format, {});
  } else {
    const FormatArg converted[] = {makeFormatArg(args)...};
    commentFormatted(format, converted);
  }
  return *this;
}

template <typename... Args>
LogEntry& LogEntry::Strf(std::string_view k, std::string_view format, const Args&... args) {
  if (!active()) return *this;
  if constexpr (sizeof...(Args) == 0) {
    strfFormatted(k, format, {});
  } else {
    const FormatArg converted[] = {makeFormatArg(args)...};
    strfFormatted(k, format, converted);
  }
  return *this;
}

template <typename T>
LogEntry& LogEntry::Any(std::string_view k, const T& value) {
  if (!active()) return *this;
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return Bool(k, value);
  } else if constexpr (std::is_arithmetic_v<D> && !std::is_same_v<D, char>) {
    return Num(k, value);
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    return Str(k, std::string_view(value));
  } else if constexpr (detail::IsDuration<D>::value) {
    return Dur(k, std::chrono::duration_cast<std::chrono::nanoseconds>(value));
  } else if constexpr (detail::IsTimePoint<D>::value && std::is_same_v<typename D::clock, std::chrono::system_clock>) {
    return Time(k, std::chrono::time_point_cast<TimePoint::duration>(value));
  } else {
    return Struct(k, value);
  }
}

template <typename... Args>
LogEntry& LogEntry::Fields(const Args&... keysAndValues) {
  static_assert(sizeof...(Args) % 2 == 0, "Fields takes pairs of key and value");
  if (!active()) return *this;
  if constexpr (sizeof...(Args) > 0) {
    auto pairUp = [this](auto self, const auto& k, const auto& v, const auto&... rest) -> void {
      Any(std::string_view(k), v);
      if constexpr (sizeof...(rest) > 0) self(self, rest...);
    };
    pairUp(pairUp, keysAndValues...);
  }
  return *this;
}

template <typename T>
LogEntry& LogEntry::Struct(std::string_view k, const T& value) {
  if (!active()) return *this;
  const FormatArg a[] = {makeFormatArg(value)};
  strfFormatted(k, "%v", a);
  return *this;
}

template <typename T>
LogEntry& LogEntry::TypeOf(std::string_view k, const T& value) {
  if (!active()) return *this;
  return Str(k, detail::typeName(typeid(value)));
}

}  // namespace loglib
