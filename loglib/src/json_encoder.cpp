#include "json_encoder.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace loglib::detail {

namespace {

// The escape of each byte, or empty when the byte is copied as it is.
constexpr std::array<std::string_view, 256> kEscapes = [] {
  std::array<std::string_view, 256> t{};
  t[0x00] = "\\u0000";
  t[0x08] = "\\u0008";
  t[0x09] = "\\t";
  t[0x0A] = "\\n";
  t[0x0C] = "\\u000c";
  t[0x0D] = "\\r";
  t['"'] = "\\\"";
  t['\''] = "\\u0027";
  t['<'] = "\\u003c";
  t['\\'] = "\\\\";
  return t;
}();

constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> t{};
  for (std::size_t i = 0; i < 256; ++i) t[i] = !kEscapes[i].empty();
  return t;
}();

// Whether any of the eight bytes in `w` may need escaping: below 0x20 (a
// superset of the escaped control bytes), or one of '"', '\'', '<', '\\'.
constexpr bool mayNeedEscape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto hasZero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  const bool control = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
  return control || hasZero(w ^ (kOnes * '"')) || hasZero(w ^ (kOnes * '\'')) || hasZero(w ^ (kOnes * '<')) ||
         hasZero(w ^ (kOnes * '\\'));
}

// The index of the first byte that needs escaping, or s.size(). Short
// strings are scanned byte by byte; longer ones in blocks of 16 bytes.
std::size_t firstEscape(std::string_view s) {
  std::size_t i = 0;
  if (s.size() >= 32) {
    for (; i + 16 <= s.size(); i += 16) {
      std::uint64_t a = 0;
      std::uint64_t b = 0;
      std::memcpy(&a, s.data() + i, 8);
      std::memcpy(&b, s.data() + i + 8, 8);
      if (mayNeedEscape(a) || mayNeedEscape(b)) break;
    }
  }
  for (; i < s.size(); ++i) {
    if (kNeedsEscape[static_cast<unsigned char>(s[i])]) return i;
  }
  return s.size();
}

template <typename F>
void appendFloat(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "\"+Inf\"" : "\"-Inf\"";
    return;
  }
  constexpr F kMaxExactInt = static_cast<F>(9007199254740992.0);  // 2^53
  char buf[64];
  const F mag = std::fabs(v);
  if (mag <= kMaxExactInt && std::trunc(v) == v) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v));
    out.append(buf, r.ptr);
    return;
  }
  const bool exponent = v != 0 && (mag < static_cast<F>(1e-6) || mag >= static_cast<F>(1e21));
  if (!exponent) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  // to_chars writes at least two exponent digits (1e-07); the log format
  // writes none that are not needed (1e-7), keeping the sign (1e+21).
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = s.find('e');
  out.append(s.substr(0, e + 2));  // mantissa, 'e', sign
  std::string_view digits = s.substr(e + 2);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  out.append(digits);
}

void append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// Formatting a calendar time costs a time-zone look-up; each thread keeps
// the text of the last second it formatted.
struct SecondCache {
  std::int64_t second = std::numeric_limits<std::int64_t>::min();
  bool local = false;
  char text[19] = {};
};

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  const std::size_t first = firstEscape(s);
  const std::size_t old = out.size();
  if (first == s.size()) {
    out.resize_and_overwrite(old + s.size() + 2, [&](char* p, std::size_t n) {
      p[old] = '"';
      std::memcpy(p + old + 1, s.data(), s.size());
      p[n - 1] = '"';
      return n;
    });
    return;
  }
  // At most six bytes per input byte (\u003c).
  out.resize_and_overwrite(old + 6 * s.size() + 2, [&](char* p, std::size_t) {
    char* w = p + old;
    *w++ = '"';
    std::memcpy(w, s.data(), first);
    w += first;
    for (std::size_t i = first; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (!kNeedsEscape[c]) {
        *w++ = static_cast<char>(c);
        continue;
      }
      const std::string_view esc = kEscapes[c];
      std::memcpy(w, esc.data(), esc.size());
      w += esc.size();
    }
    *w++ = '"';
    return static_cast<std::size_t>(w - p);
  });
}

void appendInt(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendUint(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendFloat64(std::string& out, double v) { appendFloat(out, v); }
void appendFloat32(std::string& out, float v) { appendFloat(out, v); }

void appendDurationMillis(std::string& out, std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  std::uint64_t mag = 0;
  if (ns < 0) {
    out += '-';
    mag = static_cast<std::uint64_t>(-(ns + 1)) + 1;  // no overflow at the minimum
  } else {
    mag = static_cast<std::uint64_t>(ns);
  }
  appendUint(out, mag / 1000000);
  const std::uint64_t rest = mag % 1000000;
  if (rest == 0) return;
  char digits[7] = {'.', '0', '0', '0', '0', '0', '0'};
  std::uint64_t r = rest;
  for (int i = 6; i >= 1; --i) {
    digits[i] = static_cast<char>('0' + r % 10);
    r /= 10;
  }
  out.append(digits, sizeof digits);
}

void appendTimestamp(std::string& out, std::chrono::system_clock::time_point t, bool localTime) {
  thread_local SecondCache cache;
  const auto since = t.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto millis = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since - secs).count());
  auto appendMillis = [&] {
    out += '.';
    out += static_cast<char>('0' + millis / 100);
    append2(out, millis % 100);
  };
  if (cache.second != secs.count() || cache.local != localTime) {
    const auto tt = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    if (localTime) {
      localtime_r(&tt, &tm);
    } else {
      gmtime_r(&tt, &tm);
    }
    std::string s;
    appendInt(s, tm.tm_year + 1900);
    while (s.size() < 4) s.insert(s.begin(), '0');
    s += '-';
    append2(s, tm.tm_mon + 1);
    s += '-';
    append2(s, tm.tm_mday);
    s += ' ';
    append2(s, tm.tm_hour);
    s += ':';
    append2(s, tm.tm_min);
    s += ':';
    append2(s, tm.tm_sec);
    if (s.size() != sizeof cache.text) {  // a year beyond 9999: not cached
      out.append(s);
      appendMillis();
      return;
    }
    s.copy(cache.text, sizeof cache.text);
    cache.second = secs.count();
    cache.local = localTime;
  }
  out.append(cache.text, sizeof cache.text);
  appendMillis();
}

}  // namespace loglib::detail
