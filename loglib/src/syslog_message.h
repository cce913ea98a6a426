// The bytes of one syslog message as the syslog destination sends them:
// "<P>" TIMESTAMP [" " HOST] " " TAG "[" PID "]: " MARKER BODY.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "loglib/severity.h"

namespace loglib::detail {

// The priority digit of a line's level (facility 0): trace and debug 7,
// info 6, warn 4, error 3, fatal 2, panic 1.
[[nodiscard]] char syslogPriorityDigit(Level level) noexcept;

// What a message carries besides the line and its level.
struct SyslogHeader {
  std::chrono::system_clock::time_point time;
  // The local-socket form: a short time stamp ("Sep  7 15:15:25") and no
  // host part. Otherwise the network form with "2026-09-17T15:15:25+02:00".
  bool localSocket = false;
  std::string_view host;  // network form only
  std::string_view tag;
  int pid = 0;
  std::string_view marker;
};

// Appends the whole message for `body` (the JSON line with its line feed)
// to `out`. Times are local times of the process's zone.
void appendSyslogMessage(std::string& out, Level level, const SyslogHeader& header, std::string_view body);

}  // namespace loglib::detail
