/*
 * Builds the W3C extended log lines of destination 3. appendW3CLine chooses between two shapes: an
 * entry with a non-empty message becomes a "#" comment line holding its members and message, and
 * any other entry becomes a data line of the date, the time and the 18 columns of kColumns. Every
 * value in a data line is percent-encoded by w3cFieldOrDash or quoted by w3cString, so a blank
 * always separates two columns. w3cHeader writes the directives that open each file, and its last
 * line is the field list kFields.
 */
#include "w3c_format.h"

#include <array>
#include <ctime>

namespace loglib::detail {

namespace {

// The "#Fields" directive; its 20 names must stay in the same order as date, time and then
// kColumns, or a reader pairs values with the wrong names.
constexpr std::string_view kFields =
    "#Fields: date time c-ip cs-username s-ip s-port cs-method cs-uri-stem cs-uri-query sc-status sc-bytes cs-bytes "
    "time-taken cs(UserAgent) x-node x-session x-protocol x-sender x-latency-human x-comment\r\n";

// field: percent-encoded, as in w3cFieldOrDash; quoted: control-escaped and put in double quotes,
// as in w3cString.
enum class Encoding { field, quoted };

struct Column {
  std::string_view key;
  Encoding encoding;
};

// The columns after date and time, in order.
constexpr std::array<Column, 18> kColumns = {{
    {"clientIp", Encoding::field},
    {"username", Encoding::field},
    {"serverIp", Encoding::field},
    {"serverPort", Encoding::field},
    {"method", Encoding::field},
    {"path", Encoding::field},
    {"queryString", Encoding::field},
    {"statusCode", Encoding::field},
    {"srvToCliBytes", Encoding::field},
    {"cliToSrvBytes", Encoding::field},
    {"latencyMillisec", Encoding::field},
    {"userAgent", Encoding::quoted},
    {"nodeId", Encoding::field},
    {"sessionId", Encoding::field},
    {"protocol", Encoding::field},
    {"service", Encoding::field},
    {"latencyHuman", Encoding::quoted},
    {"comment", Encoding::quoted},
}};

// The RFC 3986 unreserved characters, the only bytes w3cFieldOrDash copies without encoding them.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The value of the last member named `key`; empty when there is none.
std::string lastValue(const ParsedLine& line, std::string_view key) {
  // Scans from the end, so with duplicate keys the later member wins: clientIp "a" then clientIp
  // "b" gives "b".
  for (auto it = line.members.rbegin(); it != line.members.rend(); ++it) {
    if (it->key == key) return it->text();
  }
  // An empty result then becomes "-" in either encoding.
  return {};
}

}  // namespace

std::string w3cControlEscape(std::string_view s) {
  // A first pass finds out whether any escaping is needed, so the common case returns a plain copy
  // without building the string byte by byte.
  bool any = false;
  for (const char c : s) any = any || isW3CControlByte(static_cast<unsigned char>(c));
  if (!any) return std::string(s);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 8);
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (!isW3CControlByte(b)) {
      out += c;
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else {
      // Byte 0x1B, for example, gives "\x1b": 0x1B >> 4 is 1, and 0x1B & 0xF is 11, which is 'b'.
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string w3cFieldOrDash(std::string_view s) {
  if (s.empty()) return "-";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (unreserved(b)) {
      out += c;
    } else if (b == ' ') {
      out += '+';
    } else if (b == '/') {
      out += '/';  // "%2F" would be turned back into "/"
    } else {
      // "+" and "%" are not unreserved, so they are encoded too ("%2B", "%25"). A "+" in the
      // output therefore always stands for a blank; "a b?" gives "a+b%3F".
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string w3cString(std::string_view s) {
  if (s.empty()) return "-";
  // Control bytes are escaped before the quotes are doubled. The escapes add no '"', so only the
  // value's own quotes are doubled: say "hi" becomes "say ""hi""".
  const std::string escaped = w3cControlEscape(s);
  std::string out;
  out.reserve(escaped.size() + 2);
  out += '"';
  for (const char c : escaped) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string w3cTime(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  char buf[32];
  // strftime returns 0 when the text does not fit, which gives an empty string. Fractions of a
  // second are not shown.
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return {buf, n};
}

std::string w3cHeader(std::string_view logName, std::chrono::system_clock::time_point now) {
  std::string out;
  out.append("#").append(logName).append("\r\n");
  out.append("#Version: 1.0\r\n");
  out.append("#Date: ").append(w3cTime(now)).append("\r\n");
  out.append(kFields);
  return out;
}

void appendW3CLine(std::string& out, const ParsedLine& line, std::chrono::system_clock::time_point now) {
  const std::string time = w3cTime(now);
  // A missing or empty message selects the column line below.
  if (line.message && !line.message->empty()) {
    std::string pairs;
    for (const ParsedLine::Member& m : line.members) {
      pairs.append(w3cControlEscape(m.key)).append(":");
      // String values are put in double quotes, but their own quotes are not doubled here as they
      // are in w3cString.
      if (m.isString()) {
        pairs.append("\"").append(w3cControlEscape(m.text())).append("\" ");
      } else {
        pairs.append(w3cControlEscape(m.text())).append(" ");
      }
    }
    // Strips the blank left after the last pair. \t, \n, \r, \v and \f were escaped above, so only
    // plain blanks can be stripped: a:"x" n:3 gives {a:"x" n:3}.
    const auto first = pairs.find_first_not_of(" \t\r\n\v\f");
    const auto last = pairs.find_last_not_of(" \t\r\n\v\f");
    pairs = first == std::string::npos ? std::string() : pairs.substr(first, last - first + 1);
    out.append("# ").append(time).append(" ").append(line.level ? *line.level : "????").append(" ");
    if (!pairs.empty()) out.append("{").append(pairs).append("} ");
    out.append("> ").append(w3cControlEscape(*line.message)).append("\r\n");
    return;
  }
  out.append(time);
  // Each column is preceded by one blank, which gives "time c-ip cs-username ...". Columns whose
  // key is absent show "-".
  for (const Column& c : kColumns) {
    const std::string value = lastValue(line, c.key);
    out += ' ';
    out.append(c.encoding == Encoding::field ? w3cFieldOrDash(value) : w3cString(value));
  }
  out.append("\r\n");
}

}  // namespace loglib::detail
