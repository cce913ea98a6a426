/*
 * Turns one JSON log line into one readable console line, optionally with ANSI colour escapes. The
 * line holds the time, a three-letter level code, goid and caller when a caller is present, a ">"
 * marker, each remaining member as key=value, the message, and then the stack text on its own
 * lines. String values are re-quoted through appendQuoted. appendQuoted walks the text one UTF-8
 * character at a time with decodeUtf8 and escapes every control byte, invalid byte and character
 * that printable rejects. A line that does not parse is copied as it is.
 */
#include "console_format.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "json_reader.h"

namespace loglib::detail {

namespace {

// ANSI SGR sequences; every coloured span ends in kReset, so a colour never carries over into the
// next field or line.
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kGrey = "\x1b[90m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kRed = "\x1b[31m";

// Lower-case digits, so every escape this file writes uses lower-case hex.
const char kHex[] = "0123456789abcdef";

// Decodes one UTF-8 character at s[i]; nullopt for an invalid sequence
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<std::uint32_t> decodeUtf8(std::string_view s, std::size_t i, std::size_t& len) {
  // Worked example: bytes E2 82 AC give lead bits 0x2, then (0x2<<6)|0x02 = 0x82, then
  // (0x82<<6)|0x2C = 0x20AC, which is at least 0x800 and so accepted. C0 80 decodes to 0, which is
  // below min 0x80, so it is rejected as overlong.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::uint32_t cp = 0;
  std::uint32_t min = 0;
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of s fails here rather than reading past the view.
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

// Characters that are not shown as they are: C1 controls, spaces other than
// the ASCII blank, invisible format characters, specials, noncharacters and
// private-use planes.
bool printable(std::uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0xA0) return false;
  if (cp == 0xAD || cp == 0x1680 || cp == 0x061C || cp == 0x180E) return false;
  if (cp >= 0x2000 && cp <= 0x200F) return false;
  if (cp >= 0x2028 && cp <= 0x202F) return false;
  if (cp >= 0x205F && cp <= 0x206F) return false;
  if (cp == 0x3000 || cp == 0xFEFF) return false;
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
  // Matches the last two code points of every plane: U+FFFE, U+FFFF, U+1FFFE, and so on up to
  // U+10FFFF.
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  if (cp >= 0xE0000) return false;
  return true;
}

// raw is the member's JSON text. A string literal that MemberReader::unescape accepts is re-quoted
// in console escape form. Numbers, objects, literals and strings it rejects are appended verbatim.
void appendValue(std::string& out, std::string_view raw) {
  std::string s;
  if (!raw.empty() && raw.front() == '"' && MemberReader::unescape(raw, s)) {
    appendQuoted(out, s);
  } else {
    out.append(raw);
  }
}

struct LevelStyle {
  std::string_view code;
  std::string_view color;
};

LevelStyle styleOf(std::string_view level) {
  if (level == "trace") return {"TRC", "\x1b[35m"};
  if (level == "debug") return {"DBG", "\x1b[33m"};
  if (level == "info") return {"INF", "\x1b[32m"};
  if (level == "warn") return {"WRN", "\x1b[31m"};
  if (level == "error") return {"ERR", "\x1b[31m"};
  if (level == "fatal") return {"FTL", "\x1b[31m"};
  if (level == "panic") return {"PNC", "\x1b[31m"};
  return {"???", "\x1b[90m"};
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const std::optional<std::uint32_t> cp = decodeUtf8(s, i, len);
    // Only the first byte of an invalid sequence is escaped, and decoding resumes at the next
    // byte, so one bad byte never hides valid text after it. For example, FF 41 becomes \xff
    // followed by A.
    if (!cp) {
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      i += 1;
      continue;
    }
    const std::uint32_t c = *cp;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x07: out += "\\a"; break;
      case 0x08: out += "\\b"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0D: out += "\\r"; break;
      case 0x09: out += "\\t"; break;
      case 0x0B: out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else if (printable(c)) {
          // Copies the original len bytes rather than re-encoding the code point.
          out.append(s.substr(i, len));
        } else if (c < 0x10000) {
          out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        } else {
          out += "\\U";
          // Eight hex digits, from shift 28 down: U+E0001 becomes \U000e0001.
          for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        }
    }
    i += len;
  }
  out += '"';
}

void formatConsoleLine(std::string& out, std::string_view line, bool color) {
  ParsedLine parsed;
  if (!parseLogLine(line, parsed)) {
    out.append(line);
    return;
  }
  formatConsoleLine(out, parsed, color);
}

void formatConsoleLine(std::string& out, const ParsedLine& line, bool color) {
  // The binding takes ParsedLine's members in declaration order, so reordering that struct changes
  // which value lands in which name here.
  const auto& [time, level, caller, callerFunc, goid, stack, message, pairs] = line;
  const LevelStyle ls = styleOf(level ? *level : "????");
  const std::size_t start = out.size();
  if (color) {
    out.append(kGrey).append(time).append(kReset).append(" ");
    out.append(ls.color).append(ls.code).append(kReset).append(" ");
    // With a caller but no goid, the empty goid leaves two blanks before the caller.
    if (caller) out.append(goid ? *goid : "").append(" ").append(*caller).append(" ");
    out.append(kCyan).append(">").append(kReset);
    for (const ParsedLine::Member& p : pairs) {
      out += ' ';
      // Only an error member whose raw value is not the JSON literal null is shown in red. Every
      // other member gets a cyan key and a grey value.
      if (p.key == "error" && p.raw != "null") {
        out.append(kRed).append(p.key).append("=");
        appendValue(out, p.raw);
        out.append(kReset);
      } else {
        out.append(kCyan).append(p.key).append("=").append(kGrey);
        appendValue(out, p.raw);
        out.append(kReset);
      }
    }
    out.append(kReset).append(" ").append(message ? *message : "");
  } else {
    out.append(time).append(" ").append(ls.code).append(" ");
    if (caller) out.append(goid ? *goid : "").append(" ").append(*caller).append(" ");
    out += '>';
    for (const ParsedLine::Member& p : pairs) {
      out.append(" ").append(p.key).append("=");
      appendValue(out, p.raw);
    }
    out.append(" ").append(message ? *message : "");
  }
  // The start check keeps back() off an empty tail. Since the message comes last, a message that
  // already ends in a line feed gets no second one.
  if (out.size() == start || out.back() != '\n') out += '\n';
  // The stack is appended verbatim, never quoted, and always ends in a line feed. An empty stack
  // therefore adds a blank line.
  if (stack) {
    out.append(*stack);
    if (stack->empty() || stack->back() != '\n') out += '\n';
  }
}

}  // namespace loglib::detail
