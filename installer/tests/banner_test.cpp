/*
 * Checks the installer's banner and EULA output byte for byte through a captured console. With
 * colour off the tests compare the exact plain text. With colour on they search for the escape
 * sequences around labels and values.
 */
#include "installer/frontend/banner.h"

#include <gtest/gtest.h>

#include "installer/tests/capture.h"

namespace zarn {
namespace {

using console::CapturedConsole;

TEST(Banner, PlainTextExactly) {
  CapturedConsole cap(false);
  printBanner(cap.console(), installType::repairInstallation);
  EXPECT_EQ(cap.text(), std::string(bannerArt) +
                            "\n\n"
                            "» Version: 4.1.2 • Operating System: linux • Architecture: amd64\n"
                            "» Install type: repair\n\n");
}

TEST(Banner, ArtFitsFiveLinesOf57Columns) {
  std::size_t lines = 1;
  std::size_t width = 0;
  std::size_t col = 0;
  // Counts lines as newlines plus one and tracks the longest line, while requiring every character
  // to come from a small set of drawing characters and space.
  for (char ch : bannerArt) {
    if (ch == '\n') {
      ++lines;
      col = 0;
      continue;
    }
    EXPECT_NE(std::string_view("_|/\\() ").find(ch), std::string_view::npos) << "unexpected character " << ch;
    width = std::max(width, ++col);
  }
  EXPECT_EQ(lines, 5U);
  EXPECT_LE(width, 57U);
}

TEST(Banner, TypeNamesAndColours) {
  struct Case {
    installType type;
    std::string name;
  } cases[] = {{installType::newInstallation, "new installation"}, {installType::updateInstallation, "update"},
               {installType::repairInstallation, "repair"},        {installType::upgradeInstallation, "upgrade"},
               {installType::uninstallation, "uninstallation"},    {static_cast<installType>(5), "unknown"},
               {static_cast<installType>(-1), "unknown"}};
  for (const auto& c : cases) {
    // Each case uses a fresh capture, so each search sees only that case's banner.
    CapturedConsole cap(true);
    printBanner(cap.console(), c.type);
    const std::string text = cap.text();
    // The label and the value each carry their own colour prefix and reset, and the line feed
    // follows the value's reset.
    EXPECT_NE(text.find("\x1b[38;2;102;102;102m» Install type: \x1b[0m\x1b[38;2;0;193;89m" + c.name + "\x1b[0m\n"),
              std::string::npos)
        << c.name;
  }
}

TEST(Banner, VersionLineInColour) {
  CapturedConsole cap(true);
  printBanner(cap.console(), installType::newInstallation);
  EXPECT_NE(cap.text().find("\x1b[38;2;102;102;102m» Version: \x1b[0m\x1b[38;2;0;122;255m4.1.2\x1b[0m"
                            "\x1b[38;2;102;102;102m • Operating System: \x1b[0m\x1b[38;2;0;122;255mlinux\x1b[0m"
                            "\x1b[38;2;102;102;102m • Architecture: \x1b[0m\x1b[38;2;0;122;255mamd64\x1b[0m\n"),
            std::string::npos);
  // rfind from position 0 checks that the output starts with that sequence.
  EXPECT_EQ(cap.text().rfind("\x1b[38;2;244;91;6m", 0), 0U) << "the art comes first, in colorBanner";
}

TEST(Eula, PlainTextExactly) {
  CapturedConsole cap(false);
  printEULA(cap.console(), "https://example.test/eula");
  EXPECT_EQ(cap.text(), std::string(console::openingRule) +
                            "\n\n"
                            "» End User License Agreement (EULA):\n\n"
                            "  You must read and accept all the terms of the EULA before installing\n"
                            "  this software.\n\n"
                            "  The full EULA is available at: https://example.test/eula\n\n"
                            "  By typing 'y' at the prompt below, you acknowledge that you have read\n"
                            "  and accept ALL terms of the EULA.\n\n"
                            "  Installation will abort if you do not accept.\n\n");
}

TEST(Eula, HeadingIsOneLabelPrint) {
  CapturedConsole cap(true);
  printEULA(cap.console(), "u");
  // The two line feeds after the heading sit inside the coloured span, before the reset, which
  // shows the heading is printed by a single call.
  EXPECT_NE(cap.text().find("\x1b[38;2;102;102;102m» End User License Agreement (EULA):\n\n\x1b[0m"),
            std::string::npos);
  // The URL is coloured on its own and followed by an uncoloured line feed.
  EXPECT_NE(cap.text().find("\x1b[38;2;0;158;255mu\x1b[0m\n"), std::string::npos);
}

}  // namespace
}  // namespace zarn
