/*
 * Tests the W3C extended log output: three encodings of a string value, the header, and how a
 * parsed JSON log line becomes either a data line with fixed columns or a "#" comment line.
 * formatted() parses the JSON with parseLogLine and appends with appendW3CLine at kNow, so every
 * line's date and time come from kNow and never from the line's own "time" member. The last test
 * runs a whole logger with a file destination, the W3C option and a manual clock, and checks the
 * data line that reaches the file.
 */
#include "w3c_format.h"

#include <gtest/gtest.h>

#include "logger_core.h"
#include "loglib/logger.h"
#include "manual_clock.h"
#include "temp_dir.h"

namespace loglib::detail {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;

// 2026-09-17 13:15:26 UTC, with a fraction that is never shown.
const auto kNow = sys_days{std::chrono::year{2026} / 9 / 17} + 13h + 15min + 26s + 250ms;

// The 250 ms fraction of kNow is dropped, so lines show 13:15:26.
std::string formatted(std::string_view json) {
  ParsedLine parsed;
  EXPECT_TRUE(parseLogLine(json, parsed)) << json;
  std::string out;
  appendW3CLine(out, parsed, kNow);
  return out;
}

TEST(W3CEncoding, Tables) {
  struct Case {
    std::string_view in, field, quoted, control;
  };
  // Field form percent-encodes, turns spaces into '+' and empty into '-'; quoted form wraps in
  // quotes, doubles inner quotes and backslash-escapes controls; control form only escapes
  // controls. '%' becomes %25, so "%2F" turns into "%252F"; bytes from 0x80 are encoded in fields
  // but kept raw in the other two forms.
  const Case cases[] = {
      {"", "-", "-", ""},
      {"/api/users list", "/api/users+list", "\"/api/users list\"", "/api/users list"},
      {"a/b?c=d", "a/b%3Fc%3Dd", "\"a/b?c=d\"", "a/b?c=d"},
      {"Mozilla \"5.0\"", "Mozilla+%225.0%22", "\"Mozilla \"\"5.0\"\"\"", "Mozilla \"5.0\""},
      {"line\none", "line%0Aone", "\"line\\none\"", "line\\none"},
      {"a\r\tb\x1b\x7f", "a%0D%09b%1B%7F", "\"a\\r\\tb\\x1b\\x7f\"", "a\\r\\tb\\x1b\\x7f"},
      {"zo\xc3\xab", "zo%C3%AB", "\"zo\xc3\xab\"", "zo\xc3\xab"},
      {"A-z_0.9~", "A-z_0.9~", "\"A-z_0.9~\"", "A-z_0.9~"},
      {"back\\slash %2F", "back%5Cslash+%252F", "\"back\\slash %2F\"", "back\\slash %2F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w3cFieldOrDash(c.in), c.field) << c.in;
    EXPECT_EQ(w3cString(c.in), c.quoted) << c.in;
    EXPECT_EQ(w3cControlEscape(c.in), c.control) << c.in;
  }
  // Every byte value is checked: only bytes below 0x20 and 0x7F count as control, so UTF-8 bytes
  // do not.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(isW3CControlByte(static_cast<unsigned char>(b)), b < 0x20 || b == 0x7F) << b;
  }
}

TEST(W3CHeader, FourDirectiveLines) {
  // Four CRLF-ended lines: the given name, the version, the date from kNow without its fraction,
  // and twenty field names.
  EXPECT_EQ(w3cHeader("zarn-setup-20260917-151525", kNow),
            "#zarn-setup-20260917-151525\r\n#Version: 1.0\r\n#Date: 2026-09-17 13:15:26\r\n"
            "#Fields: date time c-ip cs-username s-ip s-port cs-method cs-uri-stem cs-uri-query sc-status sc-bytes "
            "cs-bytes time-taken cs(UserAgent) x-node x-session x-protocol x-sender x-latency-human x-comment\r\n");
}

TEST(W3CLine, Lines) {
  struct Case {
    const char* name;
    std::string_view json;
    std::string_view want;
  };
  const Case cases[] = {
      {"installer entry",
       R"({"time":"2026-09-17 15:15:25.750","level":"info","service":"zarn-setup-20260917-151525",)"
       R"("subsystem":"installer","fn":"startZARNService","tag":"+entry","comment":"Starting ZARN system service"})",
       "2026-09-17 13:15:26 - - - - - - - - - - - - - - - zarn-setup-20260917-151525 - "
       "\"Starting ZARN system service\"\r\n"},
      {"every column",
       R"({"time":"t","clientIp":"192.168.1.20","username":"ann","serverIp":"10.0.0.1","serverPort":443,)"
       R"("method":"GET","path":"/api/users list","queryString":"a/b?c=d","statusCode":200,"srvToCliBytes":5120,)"
       R"("cliToSrvBytes":312,"latencyMillisec":12,"userAgent":"Mozilla \"5.0\"","nodeId":"n1",)"
       R"("sessionId":"s-1","protocol":"HTTP/1.1","service":"web","latencyHuman":"12ms","comment":"served"})",
       "2026-09-17 13:15:26 192.168.1.20 ann 10.0.0.1 443 GET /api/users+list a/b%3Fc%3Dd 200 5120 312 12 "
       "\"Mozilla \"\"5.0\"\"\" n1 s-1 HTTP/1.1 web \"12ms\" \"served\"\r\n"},
      {"the last of two members wins; other members are not written",
       R"({"time":"t","comment":"first","level":"warn","error":"x","comment":"second"})",
       "2026-09-17 13:15:26 - - - - - - - - - - - - - - - - - \"second\"\r\n"},
      {"a line feed in a comment stays on the line", R"({"time":"t","comment":"two\nlines"})",
       "2026-09-17 13:15:26 - - - - - - - - - - - - - - - - - \"two\\nlines\"\r\n"},
      {"a message makes a comment line",
       R"({"time":"t","level":"info","service":"zarn","subsystem":"installer","message":"hello"})",
       "# 2026-09-17 13:15:26 info {service:\"zarn\" subsystem:\"installer\"} > hello\r\n"},
      {"a comment line without pairs and level", R"({"time":"t","msg":"bare\tmessage"})",
       "# 2026-09-17 13:15:26 ???? > bare\\tmessage\r\n"},
      {"pairs of other values, control-escaped, quotes kept",
       R"({"time":"t","level":"error","n":5,"ok":true,"q":"say \"hi\"\n","_msg":"m"})",
       "# 2026-09-17 13:15:26 error {n:5 ok:true q:\"say \"hi\"\\n\"} > m\r\n"},
  };
  // The case name in the failure output tells which case broke.
  for (const Case& c : cases) EXPECT_EQ(formatted(c.json), c.want) << c.name;
}

}  // namespace
}  // namespace loglib::detail

namespace loglib {
namespace {

using namespace std::chrono_literals;

// A web service's request entry, written through the entry operations,
// fills every column of a line.
TEST(W3CFile, RequestEntryFillsTheColumns) {
  const testing::TempDir dir;
  auto clock = std::make_shared<testing::ManualClock>(testing::utc(2026, 9, 17, 13, 15, 26));
  FileOptions f;
  f.LogDir = dir.str();
  // The service name becomes both the log file name and the x-sender column.
  auto log = detail::newLogger("web", {OptDestination(DstFile), OptFileOptions(f), OptW3C(true), OptClock(clock)},
                               std::chrono::milliseconds(100));
  ASSERT_TRUE(log);
  (*log)
      ->Inf()
      .CliIP(*IpAddress::parse("192.168.1.20"))
      .User("ann")
      .SrvIP(*IpAddress::parse("10.0.0.1"))
      .SrvPort(443)
      .Mtd("GET")
      .Str("path", "/api/users list")
      .Str("queryString", "a/b?c=d")
      .Status(200)
      .Num("srvToCliBytes", 5120)
      .Num("cliToSrvBytes", 312)
      .Latmh(clock->now() - 12ms)
      .Str("userAgent", "curl/8.0")
      .Str("nodeId", "n1")
      .Sess("s-1")
      .Proto("HTTP/1.1")
      .Comment("served")
      .Write();
  (*log)->Flush();
  const std::string text = testing::readFile(dir.path() / "web.log");
  // The header lines begin with '#', so the first CRLF followed by the date marks the data line;
  // +2 skips that CRLF, and comparing the remainder also checks nothing follows the line.
  const std::size_t dataLine = text.find("\r\n2026-09-17 13:15:26 ");
  ASSERT_NE(dataLine, std::string::npos) << text;
  EXPECT_EQ(text.substr(dataLine + 2),
            "2026-09-17 13:15:26 192.168.1.20 ann 10.0.0.1 443 GET /api/users+list a/b%3Fc%3Dd 200 5120 312 12 "
            "\"curl/8.0\" n1 s-1 HTTP/1.1 web \"12ms\" \"served\"\r\n");
}

}  // namespace
}  // namespace loglib
