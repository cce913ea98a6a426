// The JSON line encoder: appends values to a line buffer in the exact forms
// the log format fixes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace loglib::detail {

// Appends `s` as a JSON string (with its quotes). Escapes exactly NUL,
// backspace, tab, line feed, form feed, carriage return, the double quote,
// the apostrophe, "<" and the backslash; copies every other byte unchanged.
void appendJsonString(std::string& out, std::string_view s);

void appendInt(std::string& out, std::int64_t v);
void appendUint(std::string& out, std::uint64_t v);

// NaN, +Inf and -Inf as the JSON strings "NaN", "+Inf", "-Inf"; integral
// values of magnitude up to 2^53 as integers; otherwise the shortest form
// that reads back to the same value, in exponent form (1e-7, 1e+21) below
// 1e-6 or from 1e21 on.
void appendFloat64(std::string& out, double v);
// The same rules at 32-bit precision.
void appendFloat32(std::string& out, float v);

// Milliseconds: "-" when negative, the whole milliseconds, and ".nnnnnn"
// (six digits of the remaining nanoseconds) unless the duration is whole.
void appendDurationMillis(std::string& out, std::chrono::nanoseconds d);

// "YYYY-MM-DD HH:MM:SS.mmm" of `t`, in local time or UTC.
void appendTimestamp(std::string& out, std::chrono::system_clock::time_point t, bool localTime);

}  // namespace loglib::detail
