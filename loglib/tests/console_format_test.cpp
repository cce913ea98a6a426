/*
 * Checks formatConsoleLine, which turns one JSON log line into a console line. The line holds the
 * time, a three-letter level code, any goid and caller, a '>' marker, key=value pairs for the
 * other members in input order, then the message, with any stack on its own line. Input that is
 * not an object, or has no time member, passes through unchanged. With color on, each part is
 * wrapped in ANSI escape sequences. Malformed input must not make it fail.
 */
#include "console_format.h"

#include <gtest/gtest.h>

namespace loglib::detail {
namespace {

// Runs the formatter into a fresh string so each case compares the whole output, including the
// trailing space before the newline.
std::string console(std::string_view line, bool color) {
  std::string out;
  formatConsoleLine(out, line, color);
  return out;
}

TEST(ConsoleLine, Plain) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"time":"2026-09-17 15:15:25.123","level":"trace","service":"zarn-setup","subsystem":"installer","fn":"f","tag":"+entry"})",
       "2026-09-17 15:15:25.123 TRC > service=\"zarn-setup\" subsystem=\"installer\" fn=\"f\" tag=\"+entry\" \n"},
      {R"({"time":"t","level":"debug","n":42,"b":true,"z":null,"o":{"a":[1,2]}})",
       "t DBG > n=42 b=true z=null o={\"a\":[1,2]} \n"},
      {R"({"time":"t","level":"info"})", "t INF > \n"},
      {R"({"time":"t","level":"warn"})", "t WRN > \n"},
      {R"({"time":"t","level":"error"})", "t ERR > \n"},
      {R"({"time":"t","level":"fatal"})", "t FTL > \n"},
      {R"({"time":"t","level":"panic"})", "t PNC > \n"},
      {R"({"time":"t","level":"loud"})", "t ??? > \n"},
      {R"({"time":"t"})", "t ??? > \n"},
      {R"({"time":"t","level":"info\n"})", "t INF > \n"},
      {R"({"time":"t","level":"info","message":"hello","k":"v"})", "t INF > k=\"v\" hello\n"},
      {R"({"time":"t","level":"info","msg":"m1","_msg":"m2"})", "t INF > m1\n"},
      {R"({"time":"t","level":"info","caller":"a.cpp:1","goid":"7"})", "t INF 7 a.cpp:1 > \n"},
      {R"({"time":"t","level":"info","stack":"frame1"})", "t INF > \nframe1\n"},
      {R"({"time":"t","level":"info","message":"ends\n"})", "t INF > ends\n"},
      // The first member of another key is taken as the time when none came.
      {R"({"when":"first","level":"info","k":1})", "first INF > k=1 \n"},
      // Not an object, or no time at all: unchanged.
      {"plain text\n", "plain text\n"},
      {R"({})", "{}"},
      {R"({"level":"info"})", R"({"level":"info"})"},
      {"", ""},
      // String values are quoted Go-style.
      {"{\"time\":\"t\",\"s\":\"a\\\"b\\\\c\\u0007\\b\\f\\n\\r\\t\\u000b\\u0001\\u007f\"}",
       "t ??? > s=\"a\\\"b\\\\c\\a\\b\\f\\n\\r\\t\\v\\x01\\x7f\" \n"},
      {"{\"time\":\"t\",\"s\":\"h\xc3\xa9 \xe2\x9c\x93 \xff \xc2\x85 \\u200b \xf3\xa0\x80\x81\"}",
       "t ??? > s=\"h\xc3\xa9 \xe2\x9c\x93 \\xff \\u0085 \\u200b \\U000e0001\" \n"},
  };
  // The input is streamed as context so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(console(c.in, false), c.out) << c.in;
}

// The time is grey, the level takes its own color, the marker and keys are cyan and the values are
// grey. Each part is closed by a reset, and one more reset precedes the trailing space.
TEST(ConsoleLine, Colour) {
  EXPECT_EQ(
      console(R"({"time":"t","level":"trace","k":"v","n":1})", true),
      "\x1b[90mt\x1b[0m \x1b[35mTRC\x1b[0m \x1b[36m>\x1b[0m \x1b[36mk=\x1b[90m\"v\"\x1b[0m \x1b[36mn=\x1b[90m1\x1b[0m"
      "\x1b[0m \n");
  // An error member is shown in red; a null one in the normal colours.
  EXPECT_EQ(console(R"({"time":"t","level":"error","error":"boom"})", true),
            "\x1b[90mt\x1b[0m \x1b[31mERR\x1b[0m \x1b[36m>\x1b[0m \x1b[31merror=\"boom\"\x1b[0m\x1b[0m \n");
  // A null error member is not treated as an error, so it keeps the usual key and value colors
  // instead of red.
  EXPECT_EQ(console(R"({"time":"t","level":"info","error":null})", true),
            "\x1b[90mt\x1b[0m \x1b[32mINF\x1b[0m \x1b[36m>\x1b[0m \x1b[36merror=\x1b[90mnull\x1b[0m\x1b[0m \n");
  struct Level {
    std::string name, code, color;
  } levels[] = {{"debug", "DBG", "\x1b[33m"}, {"warn", "WRN", "\x1b[31m"}, {"x", "???", "\x1b[90m"}};
  for (const auto& l : levels) {
    EXPECT_EQ(console(R"({"time":"t","level":")" + l.name + "\"}", true),
              "\x1b[90mt\x1b[0m " + l.color + l.code + "\x1b[0m \x1b[36m>\x1b[0m\x1b[0m \n");
  }
}

// Truncated objects, short or lone-surrogate escapes and 200 open braces only need to return;
// their output is not checked.
TEST(ConsoleLine, MalformedInputNeverFails) {
  const std::string inputs[] = {"{",
                                "{\"time\"",
                                "{\"time\":",
                                "{\"time\":\"t",
                                "{\"time\":\"t\",",
                                "{\"a\":[1,",
                                "{\"time\":\"t\",\"x\":\"\\u12\"}",
                                "{\"time\":\"t\",\"x\":\"\\ud800\"}",
                                std::string(200, '{')};
  // The result is cast to void because only returning without failure is tested here.
  for (const auto& in : inputs) (void)console(in, true);
  // A valid surrogate pair, unlike the lone one above, is combined into a single four-byte UTF-8
  // character.
  EXPECT_EQ(console("{\"time\":\"t\",\"x\":\"\\ud83d\\ude00\"}", false), "t ??? > x=\"\xf0\x9f\x98\x80\" \n");
}

}  // namespace
}  // namespace loglib::detail
