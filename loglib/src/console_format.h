// The console line: a JSON log line turned into a readable, optionally
// coloured text line.
#pragma once

#include <string>
#include <string_view>

#include "parsed_line.h"

namespace loglib::detail {

// Appends the console form of `line` to `out`. A line that does not start
// with "{" or has no time is appended unchanged. Never fails: any bytes are
// accepted.
void formatConsoleLine(std::string& out, std::string_view line, bool color);
// The same for a line already taken apart.
void formatConsoleLine(std::string& out, const ParsedLine& line, bool color);

// Appends `s` double-quoted: \" and \\, \a \b \f \n \r \t \v, \xNN for other
// control bytes, DEL and invalid UTF-8, \uNNNN or \UNNNNNNNN for other
// non-printable characters; printable characters unchanged.
void appendQuoted(std::string& out, std::string_view s);

}  // namespace loglib::detail
