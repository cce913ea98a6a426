// A minimal reader of one JSON object's members, for the console writer and
// the command-line front: keys unescaped, values as their raw JSON text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace loglib::detail {

// Encodes a code point as one to four UTF-8 bytes. U+00E9 gives C3 A9. The callers here pass at
// most 0x10FFFF.
inline void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A minimal reader of one JSON object's members: keys and raw values.
class MemberReader {
 public:
  // Keeps a view of the text, not a copy, so the text must outlive the reader and every raw value
  // it hands out.
  explicit MemberReader(std::string_view s) : s_(s) {}

  // Must be called before next. False when the text does not start with '{'. For "{}" it sets
  // done_, so the first next returns false.
  bool begin() {
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '{') return false;
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      done_ = true;
    }
    return true;
  }

  // The next member: its key (unescaped) and its raw value text. False at
  // the end of the object or at the first malformed place.
  bool next(std::string& key, std::string_view& raw) {
    // False both at the end and on malformed input. Use complete to tell the two apart. After a
    // failure the position is left mid-member.
    if (done_) return false;
    skipSpace();
    if (!readString(key)) return false;
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != ':') return false;
    ++pos_;
    skipSpace();
    const std::size_t start = pos_;
    if (!skipValue(0)) return false;
    // raw points into the original text, with surrounding white space excluded.
    raw = s_.substr(start, pos_ - start);
    skipSpace();
    // A trailing comma, as in {"a":1,}, makes the following call fail in readString.
    if (pos_ < s_.size() && s_[pos_] == ',') {
      ++pos_;
    } else if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      done_ = true;
    } else {
      return false;
    }
    return true;
  }

  // Whether the object was read to its closing brace with nothing but
  // white space after it.
  [[nodiscard]] bool complete() {
    if (!done_) return false;
    skipSpace();
    return pos_ == s_.size();
  }

  // Unescapes a raw JSON string value (with its quotes) into `out`.
  static bool unescape(std::string_view raw, std::string& out) {
    // Requires raw to be exactly one string: a trailing space makes it fail.
    MemberReader r(raw);
    return r.readString(out) && r.pos_ == raw.size();
  }

 private:
  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Needs exactly four hex digits. On failure pos_ has advanced, and every caller then gives up or
  // rewinds.
  bool read4(std::uint32_t& v) {
    if (pos_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hexValue(s_[pos_++]);
      if (h < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }

  // Raw control bytes and non-ASCII bytes inside the quotes are copied unchanged. Only escape
  // sequences are checked.
  bool readString(std::string& out) {
    out.clear();
    if (pos_ >= s_.size() || s_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      const char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!read4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
            const std::size_t save = pos_;
            pos_ += 2;
            std::uint32_t lo = 0;
            if (read4(lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              // When the next escape is not a low surrogate, the position rewinds so that escape
              // is read on its own. The lone high surrogate becomes U+FFFD.
              pos_ = save;
              cp = 0xFFFD;
            }
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          appendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // Checks the structure of strings, objects and arrays, with nesting limited to 64 levels to
  // bound recursion. Numbers and literals are not checked: any run up to a delimiter passes, such
  // as 1x.
  bool skipValue(int depth) {
    if (depth > 64 || pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '"') {
      std::string ignored;
      return readString(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++pos_;
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == close) {
        ++pos_;
        return true;
      }
      while (true) {
        skipSpace();
        if (c == '{') {
          std::string k;
          if (!readString(k)) return false;
          skipSpace();
          if (pos_ >= s_.size() || s_[pos_] != ':') return false;
          ++pos_;
          skipSpace();
        }
        if (!skipValue(depth + 1)) return false;
        skipSpace();
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (s_[pos_] == close) {
          ++pos_;
          return true;
        }
        return false;
      }
    }
    // A number or a literal: up to the next delimiter.
    const std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != '}' && s_[pos_] != ']' && s_[pos_] != ' ' &&
           s_[pos_] != '\n' && s_[pos_] != '\r' && s_[pos_] != '\t') {
      ++pos_;
    }
    // An empty run, such as a comma right after the colon, fails.
    return pos_ > start;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  // Set once the closing brace of the outer object has been consumed.
  bool done_ = false;
};

}  // namespace loglib::detail
