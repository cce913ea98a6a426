// The JSON line, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json_encoder.h"
#include "logger_fixture.h"

namespace loglib {
namespace {

using namespace std::chrono_literals;

TEST(JsonString, EscapesExactlyTheTableBytes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string(1, '\0'), R"("\u0000")"},
      {"\b", R"("\u0008")"},
      {"\t", R"("\t")"},
      {"\n", R"("\n")"},
      {"\f", R"("\u000c")"},
      {"\r", R"("\r")"},
      {"\"", R"("\"")"},
      {"'", R"("\u0027")"},
      {"<", R"("\u003c")"},
      {"\\", R"("\\")"},
      {"a\"b<c", R"("a\"b\u003cc")"},
      // Copied unchanged: other control bytes, ">", "&", non-ASCII bytes.
      {"\x01\x1f\x7f", "\"\x01\x1f\x7f\""},
      {">&", R"(">&")"},
      {"héllo ✓", "\"héllo ✓\""},
      {"\xff\xfe", "\"\xff\xfe\""},
      {std::string(40, 'a') + "<" + std::string(40, 'b'),
       "\"" + std::string(40, 'a') + "\\u003c" + std::string(40, 'b') + "\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string out;
    detail::appendJsonString(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// Integral values print without a fraction. Exponent form starts at 1e21 and below 1e-6. NaN and
// the infinities are written as quoted strings because JSON has no literal for them.
TEST(JsonNumber, FloatsAtTheThresholds) {
  struct Case {
    double v;
    std::string out;
  } cases[] = {
      {3.0, "3"},
      {-3.0, "-3"},
      {0.0, "0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {9007199254740992.0, "9007199254740992"},  // 2^53: integer form
      {9007199254740994.0, "9007199254740994"},  // above 2^53: shortest plain form
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-1.25e-9, "-1.25e-9"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), R"("NaN")"},
      {std::numeric_limits<double>::infinity(), R"("+Inf")"},
      {-std::numeric_limits<double>::infinity(), R"("-Inf")"},
  };
  for (const auto& c : cases) {
    std::string out;
    detail::appendFloat64(out, c.v);
    EXPECT_EQ(out, c.out) << c.v;
  }
  std::string f;
  // Widened to double, 0.1F would print as 0.10000000149011612, so the expected 0.1 shows the
  // shortest digits for float precision.
  detail::appendFloat32(f, 0.1F);
  EXPECT_EQ(f, "0.1") << "32-bit values use 32-bit precision";
  f.clear();
  detail::appendFloat32(f, 1e-7F);
  EXPECT_EQ(f, "1e-7");
}

// Values are in milliseconds: whole counts print as integers and others with exactly six decimals,
// so 1500us gives 1.500000 and 1ns gives 0.000001. The minimum count splits into 9223372036854 ms
// and 775808 ns.
TEST(JsonNumber, Durations) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string out;
  } cases[] = {
      {30s, "30000"},
      {1500us, "1.500000"},
      {-2ms, "-2"},
      {250ns, "0.000250"},
      {0ns, "0"},
      {-1500us, "-1.500000"},
      {1ns, "0.000001"},
      {123456789ns, "123.456789"},
      {std::chrono::nanoseconds::min(), "-9223372036854.775808"},
  };
  for (const auto& c : cases) {
    std::string out;
    detail::appendDurationMillis(out, c.d);
    EXPECT_EQ(out, c.out) << c.d.count();
  }
}

// Uses the fixture's in-memory JSON logger with its short stall time-out.
class EntryLine : public LoggerFixture {};

// Time comes first, then level and the logger's service name, then the members in call order. Svc
// writes subsystem and Comment formats its text printf-style.
TEST_F(EntryLine, MembersInCallOrderAfterTimeLevelService) {
  auto log = makeLogger({OptSeverity(SeverityTrace)});
  log->Trc()
      .Svc("installer")
      .Fn("ensureFolderExists")
      .Tag("+entry")
      .Str("dir", "/opt/Kelmora/ZARN")
      .Comment("Creating directory %s", "/opt/Kelmora/ZARN")
      .Write();
  log->Flush();
  ASSERT_EQ(lines().size(), 1U);
  // withoutTime removes the timestamp so the rest compares exactly; hasTimeStamp checks its shape
  // separately.
  EXPECT_EQ(withoutTime(lines()[0]),
            R"({"level":"trace","service":"test","subsystem":"installer","fn":"ensureFolderExists","tag":"+entry",)"
            R"("dir":"/opt/Kelmora/ZARN","comment":"Creating directory /opt/Kelmora/ZARN"})");
  EXPECT_TRUE(hasTimeStamp(lines()[0])) << lines()[0];
}

TEST_F(EntryLine, EmptyTagCommentAndNoErrorAddNothing) {
  auto log = makeLogger({});
  const Error* none = nullptr;
  // Empty tag, empty comment and null error add no member, while a second service key is appended
  // rather than replacing the first.
  log->Inf().Tag("").Comment("").Error(none).Str("service", "again").Write();
  log->Flush();
  ASSERT_EQ(lines().size(), 1U);
  EXPECT_EQ(withoutTime(lines()[0]), R"({"level":"info","service":"test","service":"again"})");
}

// Each numeric type keeps its own form: the unsigned 64-bit maximum in full, 3.0 without a
// fraction, NaN quoted, and an enum as its underlying value.
TEST_F(EntryLine, NumByNumericType) {
  auto log = makeLogger({});
  enum class Code : std::uint16_t { ok = 200 };
  log->Inf()
      .Num("i8", std::int8_t{-8})
      .Num("i16", std::int16_t{-16})
      .Num("i32", -32)
      .Num("i64", std::int64_t{-64})
      .Num("u8", std::uint8_t{8})
      .Num("u16", std::uint16_t{16})
      .Num("u32", 32U)
      .Num("u64", std::numeric_limits<std::uint64_t>::max())
      .Num("f32", 2.5F)
      .Num("f64", 3.0)
      .Num("nan", std::nan(""))
      .Num("text", std::string("42"))
      .Num("named", Code::ok)
      .Write();
  log->Flush();
  ASSERT_EQ(lines().size(), 1U);
  EXPECT_EQ(withoutTime(lines()[0]),
            R"({"level":"info","service":"test","i8":-8,"i16":-16,"i32":-32,"i64":-64,"u8":8,"u16":16,"u32":32,)"
            R"("u64":18446744073709551615,"f32":2.5,"f64":3,"nan":"NaN","text":"NAN","named":200})");
}

// Dur writes milliseconds, Error only the message without the 13, Hex lowercase hex, Strs a JSON
// array, and StrOpt nothing for an empty value. The network and request helpers use fixed keys
// such as clientIp and statusCode.
TEST_F(EntryLine, DurationsErrorsAndOtherOperations) {
  auto log = makeLogger({});
  const Error err("open /x: permission denied", 13);
  const std::vector<std::string> names{"a", "b"};
  const std::uint8_t raw[] = {0xde, 0xad, 0x01};
  log->Inf()
      .Dur("wait", 30s)
      .Dur("short", 1500us)
      .Error(err)
      .Bool("ok", true)
      .Hex("raw", raw)
      .Strs("names", names)
      .StrOpt("empty", "")
      .Strf("f", "%d-%s", 7, "x")
      .CliIPs("192.0.2.1")
      .SrvIP(*IpAddress::parse("2001:db8::1"))
      .SrvPort(443)
      .Mtd("GET")
      .Status(200)
      .User("root")
      .Write();
  log->Flush();
  ASSERT_EQ(lines().size(), 1U);
  EXPECT_EQ(withoutTime(lines()[0]),
            R"({"level":"info","service":"test","wait":30000,"short":1.500000,"error":"open /x: permission denied",)"
            R"("ok":true,"raw":"dead01","names":["a","b"],"f":"7-x","clientIp":"192.0.2.1","serverIp":"2001:db8::1",)"
            R"("serverPort":443,"method":"GET","statusCode":200,"username":"root"})");
}

}  // namespace
}  // namespace loglib
