/*
 * Prints the start-of-run screens through a Console: the banner with the build's version, target
 * and install type, and the EULA notice that comes before the acceptance prompt. Fixed words use
 * the label colour and varying values use the value colour.
 */
#include "installer/frontend/banner.h"

namespace zarn {

using console::Console;

// Drawn with underscores, bars, slashes, backslashes, parentheses and blanks.
const std::string_view bannerArt = R"(     __           _   _   _     ___  _   _        _)"
                                   "\n"
                                   R"(| / |   |   |\/| / \ | ) / \      / / \ | ) |\ | | |)"
                                   "\n"
                                   R"(|(  |__ |   |  | | | |_) |_|     /  |_| |_) | \| | |)"
                                   "\n"
                                   R"(| \ |__ |__ |  | \_/ | \ | |    /__ | | | \ |  | |_|)"
                                   "\n"
                                   R"(                                                 (_))";

// print leaves the line open, so each label and value joins the same line. emptyLine ends the
// version line and the install-type line, and the last call leaves one blank line.
void printBanner(Console& c, installType type) {
  c.printLine(console::colorBanner, bannerArt);
  c.emptyLine();
  c.print(console::colorLabel, "» Version: ");
  c.print(console::colorValue, installerVersion);
  c.print(console::colorLabel, " • Operating System: ");
  c.print(console::colorValue, targetOS);
  c.print(console::colorLabel, " • Architecture: ");
  c.print(console::colorValue, targetArch);
  c.emptyLine();
  c.print(console::colorLabel, "» Install type: ");
  c.print(console::colorOK, String(type));
  c.emptyLine();
  c.emptyLine();
}

void printEULA(Console& c, std::string_view eulaUrl) {
  c.printLine(console::colorText, console::openingRule);
  c.emptyLine();
  // The two embedded line feeds end this line and add a blank one. They sit inside the coloured
  // span, before the reset.
  c.print(console::colorLabel, "» End User License Agreement (EULA):\n\n");
  c.printLine(console::colorText, "  You must read and accept all the terms of the EULA before installing");
  c.printLine(console::colorText, "  this software.");
  c.emptyLine();
  c.print(console::colorText, "  The full EULA is available at: ");
  c.printLine(console::colorLink, eulaUrl);
  c.emptyLine();
  c.printLine(console::colorText, "  By typing 'y' at the prompt below, you acknowledge that you have read");
  c.printLine(console::colorText, "  and accept ALL terms of the EULA.");
  c.emptyLine();
  c.printLine(console::colorText, "  Installation will abort if you do not accept.");
  c.emptyLine();
}

}  // namespace zarn
