// The W3C extended log file format of destination 3: a header of four
// directive lines per file, then one line of twenty blank-separated columns
// per entry, or a comment line for an entry that carries a message. Every
// line ends with carriage return and line feed.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "parsed_line.h"

namespace loglib::detail {

// Bytes 0x00 to 0x1F and 0x7F.
[[nodiscard]] constexpr bool isW3CControlByte(unsigned char b) noexcept { return b < 0x20 || b == 0x7F; }

// Carriage return, line feed and tab as \r, \n, \t; other control bytes as
// \xNN (lower-case hex); everything else unchanged.
[[nodiscard]] std::string w3cControlEscape(std::string_view s);

// "-" for an empty value; otherwise the bytes outside A-Z a-z 0-9 - . _ ~ as
// %XX (a blank as "+"), with "%2F" turned back into "/". Never holds a blank.
[[nodiscard]] std::string w3cFieldOrDash(std::string_view s);

// "-" for an empty value; otherwise control-escaped, double quotes doubled,
// and enclosed in double quotes.
[[nodiscard]] std::string w3cString(std::string_view s);

// "YYYY-MM-DD hh:mm:ss" of `t` in UTC.
[[nodiscard]] std::string w3cTime(std::chrono::system_clock::time_point t);

// The four header lines of a file of the logger `logName`, dated `now`.
[[nodiscard]] std::string w3cHeader(std::string_view logName, std::chrono::system_clock::time_point now);

// Appends the W3C line of `line`, formatted at `now`, to `out`.
void appendW3CLine(std::string& out, const ParsedLine& line, std::chrono::system_clock::time_point now);

}  // namespace loglib::detail
