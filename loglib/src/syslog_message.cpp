/*
 * Formats one syslog message into a caller's buffer. The level maps to a single priority digit,
 * and the time is converted with localtime_r to the process's zone. Then either the short
 * local-socket stamp, or the network stamp followed by the host, is written, and after it come the
 * tag, pid, marker and body.
 */
#include "syslog_message.h"

#include <ctime>

namespace loglib::detail {

namespace {

// Writes v's last two decimal digits; appendNetworkTime prints a year with two calls, e.g. 2026 as
// 20 then 26.
void appendTwo(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + (v / 10) % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void appendClock(std::string& out, const std::tm& tm) {
  appendTwo(out, tm.tm_hour);
  out.push_back(':');
  appendTwo(out, tm.tm_min);
  out.push_back(':');
  appendTwo(out, tm.tm_sec);
}

// "2026-09-17T15:15:25+02:00", or "...Z" when the zone is UTC.
void appendNetworkTime(std::string& out, const std::tm& tm) {
  const int year = tm.tm_year + 1900;
  appendTwo(out, year / 100);
  appendTwo(out, year % 100);
  out.push_back('-');
  appendTwo(out, tm.tm_mon + 1);
  out.push_back('-');
  appendTwo(out, tm.tm_mday);
  out.push_back('T');
  appendClock(out, tm);
  // tm_gmtoff is seconds east of UTC; e.g. -12600 prints -03:30, since 12600/3600 is 3 and the
  // remaining 1800 s are 30 minutes.
  long offset = tm.tm_gmtoff;
  if (offset == 0) {
    out.push_back('Z');
    return;
  }
  out.push_back(offset < 0 ? '-' : '+');
  if (offset < 0) offset = -offset;
  appendTwo(out, static_cast<int>(offset / 3600));
  out.push_back(':');
  appendTwo(out, static_cast<int>(offset % 3600 / 60));
}

// "Sep  7 15:15:25": English month names whatever the locale says.
void appendLocalSocketTime(std::string& out, const std::tm& tm) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The modulo keeps the index inside the twelve-entry table.
  out.append(kMonths[tm.tm_mon % 12]);
  out.push_back(' ');
  // The day is padded with a space, not a zero, so 7 prints as " 7".
  out.push_back(tm.tm_mday < 10 ? ' ' : static_cast<char>('0' + tm.tm_mday / 10));
  out.push_back(static_cast<char>('0' + tm.tm_mday % 10));
  out.push_back(' ');
  appendClock(out, tm);
}

}  // namespace

char syslogPriorityDigit(Level level) noexcept {
  switch (level) {
    case Level::trace:
    case Level::debug: return '7';
    case Level::info: return '6';
    case Level::warn: return '4';
    case Level::error: return '3';
    case Level::fatal: return '2';
    case Level::panic: return '1';
  }
  // A value outside the listed levels falls back to info's digit.
  return '6';
}

void appendSyslogMessage(std::string& out, Level level, const SyslogHeader& header, std::string_view body) {
  const std::time_t t = std::chrono::system_clock::to_time_t(header.time);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  out.push_back('<');
  out.push_back(syslogPriorityDigit(level));
  out.push_back('>');
  if (header.localSocket) {
    appendLocalSocketTime(out, tm);
  } else {
    appendNetworkTime(out, tm);
    out.push_back(' ');
    out.append(header.host);
  }
  out.push_back(' ');
  out.append(header.tag);
  out.push_back('[');
  out.append(std::to_string(header.pid));
  out.append("]: ");
  out.append(header.marker);
  out.append(body);
}

}  // namespace loglib::detail
