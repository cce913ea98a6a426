/*
 * Checks the console writer byte for byte: how styled text is wrapped in SGR escapes and resets,
 * how printLine joins its parts, which environment variables turn colour on, the lengths of the
 * rule strings, and the exact format of each StatusPrinter line. CapturedConsole(true) records
 * coloured output and CapturedConsole(false) records plain output. Each test reads back exactly
 * what reached the console.
 */
#include "installer/console/console.h"

#include <gtest/gtest.h>

#include <map>

#include "installer/console/status.h"
#include "installer/tests/capture.h"

namespace zarn::console {
namespace {

// Every style wraps the text as ESC[params m … ESC[0m, and an empty text writes nothing at all. A
// reset inside the text is followed by the style again, so "\x1b[0m" alone becomes open, reset,
// open, reset.
TEST(ColorWriter, WritesTheExactSequences) {
  struct Case {
    Style style;
    std::string text;
    std::string expected;
  } cases[] = {
      {colorOK, "✓ DONE", "\x1b[38;2;0;193;89m✓ DONE\x1b[0m"},
      {colorBanner, "x", "\x1b[38;2;244;91;6mx\x1b[0m"},
      {colorLabel, "a b", "\x1b[38;2;102;102;102ma b\x1b[0m"},
      {promptStyle, "▶ Q [y/N] ", "\x1b[37;1m▶ Q [y/N] \x1b[0m"},
      {colorError, "", ""},
      // An embedded reset re-opens the colour so it holds to the end.
      {colorText, "a\x1b[0mb", "\x1b[38;2;164;164;164ma\x1b[0m\x1b[38;2;164;164;164mb\x1b[0m"},
      {colorText, "\x1b[0m", "\x1b[38;2;164;164;164m\x1b[0m\x1b[38;2;164;164;164m\x1b[0m"},
  };
  for (const auto& c : cases) {
    CapturedConsole cap(true);
    cap.console().print(c.style, c.text);
    EXPECT_EQ(cap.text(), c.expected) << c.text;
  }
}

// sgrParameters returns only the parameter part of the escape; "38;2;r;g;b" is the ANSI 24-bit
// foreground form, and promptStyle uses "37;1", which is white with bold.
TEST(ColorWriter, PaletteMatchesItsHexTexts) {
  EXPECT_EQ(sgrParameters(colorBanner), "38;2;244;91;6");
  EXPECT_EQ(sgrParameters(colorLabel), "38;2;102;102;102");
  EXPECT_EQ(sgrParameters(colorValue), "38;2;0;122;255");
  EXPECT_EQ(sgrParameters(colorOK), "38;2;0;193;89");
  EXPECT_EQ(sgrParameters(colorReason), "38;2;255;59;48");
  EXPECT_EQ(sgrParameters(colorText), "38;2;164;164;164");
  EXPECT_EQ(sgrParameters(colorLink), "38;2;0;158;255");
  EXPECT_EQ(sgrParameters(colorFinished), "38;2;71;203;116");
  EXPECT_EQ(sgrParameters(colorError), "38;2;255;94;59");
  EXPECT_EQ(sgrParameters(promptStyle), "37;1");
}

// The parts are joined with single spaces and the newline comes after the reset. With colour off,
// an empty printLine still writes its newline and emptyLine writes another, giving three newlines
// in total.
TEST(ColorWriter, PrintLineJoinsWithBlanksAndEndsAfterTheReset) {
  CapturedConsole color(true);
  color.console().printLine(colorReason, {"⊙ Reason:", "permission denied"});
  EXPECT_EQ(color.text(), "\x1b[38;2;255;59;48m⊙ Reason: permission denied\x1b[0m\n");

  CapturedConsole plain(false);
  plain.console().printLine(colorReason, {"⊙ Reason:", "permission denied"});
  plain.console().printLine(colorText, "");
  plain.console().emptyLine();
  EXPECT_EQ(plain.text(), "⊙ Reason: permission denied\n\n\n");
}

// From the cases: a non-empty TERM (even "dumb"), COLORTERM, TERM_PROGRAM, or FORCE_COLOR set even
// to an empty value turns colour on. An unset or empty TERM alone leaves it off. A non-empty
// NO_COLOR overrides everything, while an empty NO_COLOR is ignored.
TEST(ColorWriter, ColourFollowsTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    bool color;
  } cases[] = {
      {{{"TERM", "xterm-256color"}}, true},
      {{{"TERM", "dumb"}}, true},  // any reported capability counts
      {{}, false},
      {{{"TERM", ""}}, false},
      {{{"COLORTERM", "truecolor"}}, true},
      {{{"FORCE_COLOR", ""}}, true},
      {{{"TERM_PROGRAM", "vscode"}}, true},
      {{{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false},
      {{{"TERM", "xterm"}, {"NO_COLOR", ""}}, true},
      {{{"COLORTERM", "truecolor"}, {"NO_COLOR", "yes"}}, false},
  };
  for (const auto& c : cases) {
    // Returning nullopt for a missing name lets colorEnabled tell an unset variable apart from one
    // set to an empty string.
    EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::string desc;
    for (const auto& [k, v] : c.env) desc += k + "=" + v + " ";
    EXPECT_EQ(colorEnabled(env), c.color) << desc;
  }
}

TEST(Rules, OpeningIs78AndClosingIs79Characters) {
  auto chars = [](std::string_view s) {
    std::size_t n = 0;
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx); for example, "─" is
    // three bytes but adds only 1.
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
  };
  EXPECT_EQ(chars(openingRule), 78U);
  EXPECT_EQ(chars(closingRule), 79U);
  // find_first_not_of treats "─" as a set of its three bytes, so this checks that every byte of
  // the opening rule belongs to that character.
  EXPECT_EQ(openingRule.find_first_not_of("─"), std::string_view::npos);
}

// A heading prints "» text... " without a newline, and done, skipped or error completes that line.
// reason lines start with "⊙ ", pathLine and subStep are indented with "  ⋮ ", and
// headingWithSubSteps ends its line with "▷".
TEST(StatusLines, FollowThePattern) {
  CapturedConsole cap(false);
  StatusPrinter s(cap.console());
  s.heading("Validating installer signature");
  s.done();
  s.heading("Creating folders");
  s.skipped();
  s.heading("Copying files");
  s.error();
  s.reason({"Failed to copy file:", "zarn"});
  s.reason({"Reason:", "no space left on device"});
  s.pathLine("/opt/Kelmora/ZARN/zarn");
  s.headingWithSubSteps("Running post-update tasks");
  s.subStep("Validating ZARN configuration");
  s.done();
  s.warning("This will remove all application files and data.");
  s.info("You can now access the ZARN web interface on this machine at:");
  s.finished("ZARN installation completed successfully.");
  s.notice("Uninstallation aborted by user.");
  EXPECT_EQ(cap.text(),
            "» Validating installer signature... ✓ DONE\n"
            "» Creating folders... ✓ SKIPPED\n"
            "» Copying files... ✗ ERROR\n"
            "⊙ Failed to copy file: zarn\n"
            "⊙ Reason: no space left on device\n"
            "  ⋮ /opt/Kelmora/ZARN/zarn\n"
            "» Running post-update tasks... ▷\n"
            "  ⋮ Validating ZARN configuration... ✓ DONE\n"
            "⚠ WARNING: This will remove all application files and data.\n"
            "⊙ You can now access the ZARN web interface on this machine at:\n"
            "✓ ZARN installation completed successfully.\n"
            "✓ Uninstallation aborted by user.\n");
}

// Each segment carries its own colour and reset: the heading in the text colour, ERROR in the
// error colour, the reason in the reason colour, the sub-step in the label colour and finished in
// the finished colour.
TEST(StatusLines, UseTheirColours) {
  CapturedConsole cap(true);
  StatusPrinter s(cap.console());
  s.heading("Copying files");
  s.error();
  s.reason("Failed");
  s.subStep("x");
  s.finished("ok");
  EXPECT_EQ(cap.text(),
            "\x1b[38;2;164;164;164m» Copying files... \x1b[0m"
            "\x1b[38;2;255;94;59m✗ ERROR\x1b[0m\n"
            "\x1b[38;2;255;59;48m⊙ Failed\x1b[0m\n"
            "\x1b[38;2;102;102;102m  ⋮ x... \x1b[0m"
            "\x1b[38;2;71;203;116m✓ ok\x1b[0m\n");
}

TEST(ColorWriter, WriteErrorsAreIgnored) {
  // Every write to /dev/full fails with ENOSPC, so this passes only if printLine and emptyLine
  // swallow the failed writes.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  Console c(full, true);
  c.printLine(colorOK, "nothing reaches the disk");  // must neither crash nor throw
  c.emptyLine();
  (void)std::fclose(full);
}

}  // namespace
}  // namespace zarn::console
