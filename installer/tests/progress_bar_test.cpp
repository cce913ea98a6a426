/*
 * Tests progress output at two levels. renderBar is a pure function that builds one line from the
 * terminal width, the byte counts, the elapsed time and an optional rate. byteQuantity formats
 * sizes. ProgressBar drives renderBar with a column source and a clock supplied by the caller, so
 * redraw throttling can be tested without real time passing.
 */
#include "installer/steps/progress_bar.h"

#include <gtest/gtest.h>

#include "installer/tests/capture.h"

namespace zarn {
namespace {

using namespace std::chrono_literals;

// Drops escape sequences, so lines compare as the operator reads them.
std::string plain(std::string_view s) {
  // The escape skipper runs from ESC to the next 'm', which strips SGR sequences only.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b') {
      while (i < s.size() && s[i] != 'm') ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// The remaining time is (total − copied) / rate: in the second case (50000000 − 21000000) / 20e6 =
// 1.45 s, shown as "1s". With no rate the remaining time is "?" and the rate brackets are empty. A
// final line drops the times and widens the bar. At 40 columns the bar has no cells left, giving
// "[]".
TEST(ProgressBar, Lines) {
  const std::string zarn = copyDescription("zarn");
  struct Case {
    int columns;
    std::int64_t total, copied;
    std::chrono::nanoseconds elapsed;
    std::optional<double> rate;
    bool final;
    std::string line;
  } cases[] = {
      {80, 100, 42, 2100ms, 20e6, false,
       "» Copying file 'zarn'...  42% [===========>-----------------] (20 MB/s) [2s:0s]"},
      {80, 50000000, 21000000, 2100ms, 20e6, false,
       "» Copying file 'zarn'...  42% [===========>-----------------] (20 MB/s) [2s:1s]"},
      {80, 1000, 0, 0ns, std::nullopt, false,
       "» Copying file 'zarn'...   0% [---------------------------------------]  [0s:?]"},
      {80, 1000, 1000, 3s, 333.3, true, "» Copying file 'zarn'... 100% [=================================] (333 B/s)"},
      {40, 1000, 500, 1s, 500, false, "» Copying file 'zarn'...  50% [] (500 B/s) [1s:1s]"},
      {60, 100, 100, 1s, 5.0, false, "» Copying file 'zarn'... 100% [==========] ( 5 B/s) [1s:0s]"},
      {200, 105492640, 52746320, 65s, 1.5e6, false, ""},
  };
  for (const auto& c : cases) {
    const std::string line = renderBar({.columns = c.columns,
                                        .description = zarn,
                                        .total = c.total,
                                        .copied = c.copied,
                                        .elapsed = c.elapsed,
                                        .rate = c.rate,
                                        .final = c.final});
    if (c.line.empty()) {
      // In the 200-column case, (105492640 − 52746320) / 1.5e6 ≈ 35.2 s remain, and 65 s elapsed
      // is shown as "1m5s".
      EXPECT_EQ(displayWidth(line), 199U) << "a line with times is one column narrower than the terminal";
      EXPECT_NE(plain(line).find("(1.5 MB/s) [1m5s:35s]"), std::string::npos) << plain(line);
      continue;
    }
    EXPECT_EQ(plain(line), c.line);
    // Only non-final lines at 80 columns are width-checked: they take 79 columns, leaving the last
    // column free.
    if (!c.final && c.columns == 80) {
      EXPECT_EQ(displayWidth(line), 79U) << c.line;
    }
  }
}

// The brackets use the text colour, and each "=" cell and the ">" head use the OK colour, while
// "-" cells stay uncoloured. copyDescription puts the quoted name in the link colour, followed by
// "...".
TEST(ProgressBar, CellsAndEndsCarryTheirColours) {
  const std::string line = renderBar({.columns = 40, .description = "d", .total = 10, .copied = 5, .rate = 1});
  EXPECT_NE(line.find("\x1b[38;2;164;164;164m[\x1b[0m\x1b[38;2;0;193;89m=\x1b[0m"), std::string::npos) << line;
  EXPECT_NE(line.find("\x1b[38;2;0;193;89m>\x1b[0m-"), std::string::npos);
  EXPECT_NE(copyDescription("zarn-eula.pdf").find("\x1b[38;2;0;158;255m'zarn-eula.pdf'\x1b[0m..."), std::string::npos);
}

// Values below 10 are padded to two characters. From 1000 the value switches to kB with one
// decimal place, and values of 10 and above show no decimal, so 9.96e6 rounds to "10 MB".
TEST(ProgressBar, ByteQuantities) {
  struct Case {
    double bytes;
    std::string text;
  } cases[] = {{0, " 0 B"},      {9, " 9 B"},     {10, "10 B"},      {999, "999 B"},     {1000, "1.0 kB"},
               {1500, "1.5 kB"}, {20e6, "20 MB"}, {9.96e6, "10 MB"}, {123.4e9, "123 GB"}};
  for (const auto& c : cases) EXPECT_EQ(byteQuantity(c.bytes), c.text) << c.bytes;
}

// Uses 60 columns, a total of 1000 bytes, and a clock that only moves when the test advances t.
TEST(ProgressBar, DrawsThrottledAndFinishesOnce) {
  console::CapturedConsole cap(false);
  auto t = std::chrono::steady_clock::time_point{};
  ProgressBar bar(
      cap.console(), "d", 1000, [] { return 60; }, [&] { return t; });
  bar.add(5);  // 0%: no redraw
  t += 100ms;
  bar.add(10);  // 1%: redraw
  t += 10ms;
  bar.add(10);  // 2%, within 65 ms of the last drawing: none
  t += 100ms;
  bar.add(975);  // the total: the final line
  bar.finish();  // already finished: nothing more
  const std::string out = cap.text();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  // Each drawing starts with a carriage return so that it overwrites the current line, and only
  // the final line ends with a newline.
  EXPECT_EQ(out.front(), '\r');
  // Initial drawing, the 1% one, and the final one.
  EXPECT_NE(out.find("   0% "), std::string::npos);
  EXPECT_NE(out.find("   1% "), std::string::npos);
  EXPECT_EQ(out.find("   2% "), std::string::npos);
  EXPECT_NE(out.find(" 100% "), std::string::npos);
  // The text between the first two carriage returns is the first drawn line; the redraw must first
  // print that many spaces between two "\r" to blank it.
  EXPECT_NE(out.find("\r" + std::string(displayWidth(out.substr(1, out.find('\r', 1) - 1)), ' ') + "\r"),
            std::string::npos)
      << "the previous line is blanked before a redraw";
}

}  // namespace
}  // namespace zarn
