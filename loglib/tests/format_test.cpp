/*
 * Tests formatPrintf, a printf-style formatter whose verbs and error markers follow Go's fmt
 * package. %v picks a form from the argument's type, and width, precision and flags pad or cut.
 * Wrong verbs and missing or extra arguments produce %! markers in place of failing. Also covers
 * humanDuration, which prints durations in Go's style.
 */
#include "loglib/format.h"

#include <gtest/gtest.h>

#include "loglib/error.h"

namespace loglib {
namespace {

using namespace std::chrono_literals;

// The zero-argument branch passes an empty list because an array of zero elements cannot be
// declared; otherwise each argument is wrapped by makeFormatArg.
template <typename... Args>
std::string fmt(std::string_view f, const Args&... args) {
  std::string out;
  if constexpr (sizeof...(Args) == 0) {
    formatPrintf(out, f, {});
  } else {
    const FormatArg a[] = {makeFormatArg(args)...};
    formatPrintf(out, f, a);
  }
  return out;
}

// A type with only a stream operator, showing that %v falls back to operator<<.
struct Obj {
  friend std::ostream& operator<<(std::ostream& os, const Obj&) { return os << "obj"; }
};

TEST(Format, VerbsAndArguments) {
  EXPECT_EQ(fmt("plain"), "plain");
  EXPECT_EQ(fmt("100%%"), "100%");
  EXPECT_EQ(fmt("%v %v %v %v", 1, "s", true, 2.5), "1 s true 2.5");
  EXPECT_EQ(fmt("%s", std::string("str")), "str");
  EXPECT_EQ(fmt("%d|%5d|%-5d|%05d", 42, 42, 42, -42), "42|   42|42   |-0042");
  EXPECT_EQ(fmt("%x %X %o %b", 255, 255, 8, 5), "ff FF 10 101");
  EXPECT_EQ(fmt("%x", -255), "-ff");
  EXPECT_EQ(fmt("%x", std::string("hi")), "6869");
  EXPECT_EQ(fmt("%.2f %e %g", 3.14159, 1500.0, 0.5), "3.14 1.500000e+03 0.5");
  EXPECT_EQ(fmt("%q", "a\"b\n"), R"("a\"b\n")");
  EXPECT_EQ(fmt("%t", false), "false");
  EXPECT_EQ(fmt("%c", 'A'), "A");
  EXPECT_EQ(fmt("%.3s|%8s|%-4s|", "abcdef", "r", "l"), "abc|       r|l   |");
  EXPECT_EQ(fmt("%*d", 4, 7), "   7");
  EXPECT_EQ(fmt("%v", 1500ms), "1.5s");
  EXPECT_EQ(fmt("%v", Error("bad thing")), "bad thing");
  EXPECT_EQ(fmt("%v", Obj{}), "obj");
  EXPECT_EQ(fmt("%v", std::uint64_t{18446744073709551615ULL}), "18446744073709551615");
  // A null C string yields a marker in the output rather than being read.
  EXPECT_EQ(fmt("%s", static_cast<const char*>(nullptr)), "%!s(string=<nil>)");
  // %T names the argument's type, and a plain int reports int32.
  EXPECT_EQ(fmt("%T %T", 1, "x"), "int32 string");
}

TEST(Format, WrongArgumentsNeverCrash) {
  EXPECT_EQ(fmt("%d", "text"), "%!d(string=text)");
  EXPECT_EQ(fmt("%s %s", "one"), "one %!s(MISSING)");
  EXPECT_EQ(fmt("%d", 1, 2, "x"), "1%!(EXTRA int32=2, string=x)");
  EXPECT_EQ(fmt("%z", 1), "%!z(int32=1)");
  EXPECT_EQ(fmt("%t", 1), "%!t(int32=1)");
  EXPECT_EQ(fmt("%f", "x"), "%!f(string=x)");
  EXPECT_EQ(fmt("end%"), "end%!(NOVERB)");
  EXPECT_EQ(fmt("%n %p", 1), "%!n(int32=1) %!p(MISSING)");
  // A non-integer width argument gives BADWIDTH, and the verb then takes the next argument, 1.
  EXPECT_EQ(fmt("%*d", "w", 1), "%!(BADWIDTH)1");
  // The width is capped, so the output is 10000 bytes rather than about 100 million.
  EXPECT_EQ(fmt("%99999999d", 1).size(), 10000U) << "absurd widths are capped";
}

// Durations use the largest fitting unit with trailing zero digits trimmed. From a minute up they
// are written as h/m/s parts with zero parts kept, so 3600s gives 1h0m0s.
TEST(HumanDuration, Forms) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string out;
  } cases[] = {{0ns, "0s"},    {250ns, "250ns"},  {1500ns, "1.5µs"}, {1500us, "1.5ms"}, {1500ms, "1.5s"},
               {90s, "1m30s"}, {3723s, "1h2m3s"}, {-2ms, "-2ms"},    {3600s, "1h0m0s"}, {100ms, "100ms"}};
  for (const auto& c : cases) EXPECT_EQ(humanDuration(c.d), c.out);
}

}  // namespace
}  // namespace loglib
