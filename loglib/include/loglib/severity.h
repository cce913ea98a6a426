// Severities and destinations of the logger.
#pragma once

#include <cstdint>
#include <string_view>

namespace loglib {

// Lower values are more verbose; an entry is written when its severity is at
// least the configured one.
using Severity = std::int64_t;
inline constexpr Severity SeverityNone = 0;
inline constexpr Severity SeverityTrace = 1;
inline constexpr Severity SeverityDebug = 2;
inline constexpr Severity SeverityInfo = 3;
inline constexpr Severity SeverityWarn = 4;
inline constexpr Severity SeverityError = 5;

using Destination = std::int64_t;
inline constexpr Destination DstDiscard = 0;
inline constexpr Destination DstStdout = 1;
inline constexpr Destination DstStderr = 2;
inline constexpr Destination DstFile = 3;
inline constexpr Destination DstSyslog = 4;
inline constexpr Destination DstCustomWriter = 5;
inline constexpr Destination DstCustomWriterJSON = 6;
inline constexpr Destination DstSingleFile = 7;

// The engine's levels. Numbered so that each severity maps to the level of
// the same number; fatal and panic exist but the library never uses them.
enum class Level : std::uint8_t { trace = 1, debug = 2, info = 3, warn = 4, error = 5, fatal = 6, panic = 7 };

// "trace", "debug", "info", "warn", "error", "fatal", "panic".
[[nodiscard]] std::string_view levelName(Level level) noexcept;

// The engine level of a configured severity: 1 trace, 2 debug, 4 warn,
// 5 error, anything else info.
[[nodiscard]] constexpr Level logSeverityToLogLevel(Severity s) noexcept {
  switch (s) {
    case SeverityTrace: return Level::trace;
    case SeverityDebug: return Level::debug;
    case SeverityWarn: return Level::warn;
    case SeverityError: return Level::error;
    default: return Level::info;
  }
}

}  // namespace loglib
