/*
 * Formats typed FormatArg values in the manner of Go's fmt printf, and prints durations compactly.
 * formatPrintf scans the format, reads flags, width and precision into a Spec (a '*' takes the
 * number from the next argument), and passes each argument with its Spec to formatOne. formatOne
 * picks an output by verb and argument kind, and sends any verb/kind pair it does not handle to
 * bad, which writes "%!verb(type=value)". defaultForm produces the %v form; bad, the %s fallback
 * and the EXTRA report all use it. Text built here is padded by pad, while numeric conversions
 * pass the whole Spec to cformat so that snprintf pads them itself.
 */
#include "loglib/format.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "json_encoder.h"

namespace loglib {

namespace {

// One parsed conversion. A width or precision of -1 means none was given.
struct Spec {
  bool minus = false, plus = false, space = false, zero = false, sharp = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

// Widths count bytes, not characters. With the zero flag a leading sign or space stays in front of
// the zeros: width 5 and body "-12" give "-0012". With minus the zero flag is ignored and the
// padding is spaces on the right.
void pad(std::string& out, std::string_view body, const Spec& s) {
  const auto w = static_cast<std::size_t>(s.width < 0 ? 0 : s.width);
  if (body.size() >= w) {
    out.append(body);
    return;
  }
  const std::size_t fill = w - body.size();
  if (s.minus) {
    out.append(body);
    out.append(fill, ' ');
  } else if (s.zero && !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) {
    out += body[0];
    out.append(fill, '0');
    out.append(body.substr(1));
  } else {
    out.append(fill, s.zero ? '0' : ' ');
    out.append(body);
  }
}

// printf with a format built from `s` and a fixed conversion; only called
// with arguments of the type the conversion expects, so the format is safe
// although it is not a literal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
std::string cformat(const Spec& s, const char* length, char conv, T value) {
  // Rebuilds a C conversion such as "%-08.3ld" from the parsed flags. The caller supplies the
  // length modifier and a value of the matching type.
  std::string f = "%";
  if (s.minus) f += '-';
  if (s.plus) f += '+';
  if (s.space) f += ' ';
  if (s.zero) f += '0';
  if (s.sharp) f += '#';
  if (s.width >= 0) f += std::to_string(s.width);
  if (s.precision >= 0) f += "." + std::to_string(s.precision);
  f += length;
  f += conv;
  // snprintf returns the full length it needs. Output that does not fit the 512-byte buffer is
  // formatted a second time into a string of n+1 bytes, and resize then drops the terminating NUL.
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, f.c_str(), value);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  (void)std::snprintf(big.data(), big.size(), f.c_str(), value);
  big.resize(static_cast<std::size_t>(n));
  return big;
}
#pragma GCC diagnostic pop

void bad(std::string& out, char verb, const FormatArg& a);

void defaultForm(std::string& out, const FormatArg& a, const Spec& s);

// Quotes and escapes a string for %q. Other control bytes and DEL become \xNN (0x01 gives \x01).
// Bytes from 0x80 up are copied unchanged.
std::string quoted(std::string_view v) {
  std::string q = "\"";
  for (unsigned char c : v) {
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          (void)std::snprintf(buf, sizeof buf, "\\x%02x", c);
          q += buf;
        } else {
          q += static_cast<char>(c);
        }
    }
  }
  q += '"';
  return q;
}

// Every case returns once it has written something. A break falls through to bad.
void formatOne(std::string& out, const FormatArg& a, const Spec& s) {
  using K = FormatArg::Kind;
  const K k = a.kind();
  switch (s.verb) {
    case 'v': defaultForm(out, a, s); return;
    case 'T': pad(out, a.type(), s); return;
    case 't':
      if (k != K::boolean) break;
      pad(out, a.boolValue() ? "true" : "false", s);
      return;
    case 's':
    case 'q':
      if (k == K::string) {
        std::string_view v = a.stringValue();
        // Precision cuts the string to that many bytes before quoting, so %.3q of abcdef writes
        // "abc" with its quotes.
        if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < v.size()) {
          v = v.substr(0, static_cast<std::size_t>(s.precision));
        }
        if (s.verb == 'q') {
          pad(out, quoted(v), s);
        } else {
          pad(out, v, s);
        }
        return;
      }
      // %s of a non-string, non-nil value prints its default form. %q of a non-string and %s of
      // nil go to bad.
      if (s.verb == 's' && k != K::nil) {
        defaultForm(out, a, s);
        return;
      }
      break;
    case 'd':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
    case 'b':
      if (k == K::signedInt || k == K::unsignedInt) {
        if (s.verb == 'c') {
          // %c writes a single byte: the low eight bits of the integer.
          std::string ch(
              1, static_cast<char>(k == K::signedInt ? a.intValue() : static_cast<std::int64_t>(a.uintValue())));
          pad(out, ch, s);
          return;
        }
        if (s.verb == 'b') {
          std::uint64_t u = k == K::unsignedInt ? a.uintValue() : static_cast<std::uint64_t>(a.intValue());
          const bool neg = k == K::signedInt && a.intValue() < 0;
          // Takes the magnitude as -(v+1)+1 in unsigned arithmetic so the minimum int64 does not
          // overflow. -5 gives 5, written "-101".
          if (neg) u = static_cast<std::uint64_t>(-(a.intValue() + 1)) + 1;
          char buf[80];
          auto r = std::to_chars(buf, buf + sizeof buf, u, 2);
          pad(out, (neg ? "-" : "") + std::string(buf, r.ptr), s);
          return;
        }
        if (k == K::signedInt) {
          if (s.verb == 'd') {
            out += cformat(s, "l", 'd', static_cast<long>(a.intValue()));
          } else {
            // Go prints negative numbers in hex and octal with a sign.
            const std::int64_t v = a.intValue();
            // Formats the magnitude unsigned, then puts '-' in front of the first non-space
            // character, so %x of -255 gives "-ff".
            Spec unsignedSpec = s;
            std::string body =
                cformat(unsignedSpec, "l", s.verb,
                        static_cast<unsigned long>(v < 0 ? -(v + 1) + 1ULL : static_cast<std::uint64_t>(v)));
            if (v < 0) body.insert(body.find_first_not_of(' '), "-");
            out += body;
          }
        } else {
          // Maps 'd' to 'u' so that the conversion matches the unsigned long argument.
          out += cformat(s, "l", s.verb == 'd' ? 'u' : s.verb, static_cast<unsigned long>(a.uintValue()));
        }
        return;
      }
      if (s.verb == 'x' || s.verb == 'X') {
        // %x of a string writes two hex digits per byte: "hi" gives "6869".
        if (k == K::string) {
          std::string hex;
          for (unsigned char c : a.stringValue()) {
            char buf[4];
            (void)std::snprintf(buf, sizeof buf, s.verb == 'x' ? "%02x" : "%02X", c);
            hex += buf;
          }
          pad(out, hex, s);
          return;
        }
      }
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      if (k == K::floating) {
        Spec f = s;
        // e and f default to six decimals.
        if (f.precision < 0 && (s.verb == 'e' || s.verb == 'E' || s.verb == 'f' || s.verb == 'F')) f.precision = 6;
        if (s.verb == 'g' || s.verb == 'G') {
          // Without a precision, %g uses the JSON float encoder and strips the quotes it puts
          // around NaN and ±Inf. 3.0 prints "3" and 1e-7 prints "1e-7".
          if (s.precision < 0) {
            std::string body;
            detail::appendFloat64(body, a.floatValue());
            if (!body.empty() && body.front() == '"') body = body.substr(1, body.size() - 2);
            pad(out, body, s);
            return;
          }
        }
        out += cformat(f, "", s.verb, a.floatValue());
        return;
      }
      break;
    case 'p':
      // A nil pointer prints "%!p(<nil>)" padded to the width. Other pointers print 0x and
      // lowercase hex.
      if (k == K::pointer || k == K::nil) {
        char buf[32];
        (void)std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(a.pointerValue()));
        pad(out, k == K::nil ? "%!p(<nil>)" : buf, s);
        return;
      }
      break;
    default: break;
  }
  bad(out, s.verb, a);
}

// %d of a boolean, for example, writes "%!d(", the type name, "=true)". Spec{} keeps the outer
// width and precision off the inner value.
void bad(std::string& out, char verb, const FormatArg& a) {
  out += "%!";
  out += verb;
  out += '(';
  out += a.type();
  out += '=';
  defaultForm(out, a, Spec{});
  out += ')';
}

// Strings are written unquoted. A float without a precision gets the shortest round-trip text from
// to_chars, with inf and nan renamed.
void defaultForm(std::string& out, const FormatArg& a, const Spec& s) {
  using K = FormatArg::Kind;
  std::string body;
  switch (a.kind()) {
    case K::nil: body = "<nil>"; break;
    case K::boolean: body = a.boolValue() ? "true" : "false"; break;
    case K::signedInt: detail::appendInt(body, a.intValue()); break;
    case K::unsignedInt: detail::appendUint(body, a.uintValue()); break;
    case K::floating: {
      if (s.precision >= 0) {
        // The width is dropped here so that pad at the end applies it only once.
        Spec g = s;
        g.width = -1;
        body = cformat(g, "", 'g', a.floatValue());
      } else {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, a.floatValue());
        body.assign(buf, r.ptr);
        if (body == "inf") body = "+Inf";
        if (body == "-inf") body = "-Inf";
        if (body == "nan" || body == "-nan") body = "NaN";
      }
      break;
    }
    case K::string: body = a.stringValue(); break;
    case K::pointer: {
      char buf[32];
      (void)std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(a.pointerValue()));
      body = buf;
      break;
    }
  }
  pad(out, body, s);
}

}  // namespace

void formatPrintf(std::string& out, std::string_view format, std::span<const FormatArg> args) {
  std::size_t next = 0;
  std::size_t i = 0;
  // Reads a '*' width or precision from the next argument. An argument that is not an integer
  // writes %!(BADWIDTH), is still consumed, and leaves dst unchanged.
  auto intArg = [&](int& dst) {
    if (next < args.size() && args[next].kind() == FormatArg::Kind::signedInt) {
      dst = static_cast<int>(args[next].intValue());
      ++next;
    } else if (next < args.size() && args[next].kind() == FormatArg::Kind::unsignedInt) {
      dst = static_cast<int>(args[next].uintValue());
      ++next;
    } else {
      out += "%!(BADWIDTH)";
      if (next < args.size()) ++next;
    }
  };
  while (i < format.size()) {
    const std::size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    // A lone '%' at the end writes %!(NOVERB).
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec s;
    // Flags may repeat and may come in any order.
    for (; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '-')
        s.minus = true;
      else if (c == '+')
        s.plus = true;
      else if (c == ' ')
        s.space = true;
      else if (c == '0')
        s.zero = true;
      else if (c == '#')
        s.sharp = true;
      else
        break;
    }
    // Digits build the number; with no digits it stays -1. A negative '*' value counts as absent.
    // Values are capped, so "%99999d" gets width 10000.
    auto readNumber = [&](int& dst) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        intArg(dst);
        if (dst < 0) dst = -1;
        return;
      }
      int v = -1;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        v = (v < 0 ? 0 : v) * 10 + (format[i] - '0');
        if (v > 10000) v = 10000;  // a width that large is a mistake, not a request
        ++i;
      }
      dst = v;
    };
    readNumber(s.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      readNumber(s.precision);
      // A '.' with no digits means precision 0.
      if (s.precision < 0) s.precision = 0;
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    s.verb = format[i++];
    // "%%" consumes no argument.
    if (s.verb == '%') {
      out += '%';
      continue;
    }
    // With no argument left, %d writes "%!d(MISSING)" and scanning continues.
    if (next >= args.size()) {
      out += "%!";
      out += s.verb;
      out += "(MISSING)";
      continue;
    }
    formatOne(out, args[next++], s);
  }
  // Unused arguments are listed as "%!(EXTRA type=value, type=value)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += args[k].type();
      out += '=';
      defaultForm(out, args[k], Spec{});
    }
    out += ')';
  }
}

// 1500ns gives "1.5µs". 3725.5s gives "1h2m5.5s": h=1, m=125/60=2, s=5, and the fraction 500000000
// is trimmed to "5".
std::string humanDuration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string out;
  std::uint64_t u = 0;
  if (ns < 0) {
    out += '-';
    u = static_cast<std::uint64_t>(-(ns + 1)) + 1;
  } else {
    u = static_cast<std::uint64_t>(ns);
  }
  auto fraction = [&](std::uint64_t whole, std::uint64_t rest, int digits, const char* unit) {
    detail::appendUint(out, whole);
    if (rest != 0) {
      std::string frac = std::to_string(rest);
      // Left-pads the remainder to its full digit count before trailing zeros are trimmed. 1005ns
      // gives rest 5, then "005", then "1.005µs".
      frac.insert(frac.begin(), static_cast<std::size_t>(digits) - frac.size(), '0');
      while (!frac.empty() && frac.back() == '0') frac.pop_back();
      out += '.';
      out += frac;
    }
    out += unit;
  };
  if (u < 1000) {
    detail::appendUint(out, u);
    out += "ns";
  } else if (u < 1000000) {
    fraction(u / 1000, u % 1000, 3, "µs");
  } else if (u < 1000000000) {
    fraction(u / 1000000, u % 1000000, 6, "ms");
  } else {
    const std::uint64_t secs = u / 1000000000;
    const std::uint64_t rest = u % 1000000000;
    const std::uint64_t h = secs / 3600;
    const std::uint64_t m = (secs % 3600) / 60;
    if (h > 0) {
      detail::appendUint(out, h);
      out += 'h';
    }
    // Minutes are printed whenever hours are, even when zero: 3600s gives "1h0m0s".
    if (h > 0 || m > 0) {
      detail::appendUint(out, m);
      out += 'm';
    }
    fraction(secs % 60, rest, 9, "s");
  }
  return out;
}

}  // namespace loglib
