/*
 * Runs the yesno_probe program under a pseudo-terminal, types one key sequence, and checks the
 * printed answer and the terminal settings it leaves behind. Further cases cover standard input
 * that is piped in, a TERM that is unset or unknown, and a terminal device that cannot be opened,
 * where no key can be read. The terminal settings are compared before and after to show that the
 * raw mode used while reading a key is fully undone.
 */
#include "installer/console/yes_no.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/pty_process.h"

namespace zarn::console {
namespace {

using zarn::testing::PtyProcess;

PtyProcess::Options probe(std::vector<std::string> env) {
  // Runs the probe with the given environment and nothing piped into it.
  return {.argv = {YESNO_PROBE}, .env = std::move(env), .stdinData = std::nullopt};
}

// Compares the four flag words and every control character; any difference fails the restore
// check.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

struct KeyCase {
  const char* name;
  std::string key;
  bool yes;
};

class YesNoKeys : public ::testing::TestWithParam<KeyCase> {};

// While the prompt waits, ECHO is off. After the process exits, the terminal's settings must match
// those it had before the probe started.
TEST_P(YesNoKeys, OneKeyFromTheTerminalAnswersAndRestoresTheTerminal) {
  PtyProcess p(probe({"TERM=xterm-256color"}));
  const termios& before = p.initialSettings();
  ASSERT_TRUE(p.waitFor("▶ Proceed? [y/N] "));
  ASSERT_TRUE(p.waitForRawMode());
  // No echo while the key is read.
  EXPECT_EQ(p.settings().c_lflag & ECHO, 0U);
  p.type(GetParam().key);
  EXPECT_EQ(p.wait(), 0) << p.output();  // Ctrl-C did not end the process
  const std::string expected = std::string("▶ Proceed? [y/N] \r\nANSWER=") + (GetParam().yes ? "yes" : "no");
  EXPECT_NE(p.output().find(expected), std::string::npos) << p.output();
  const termios after = p.settings();
  EXPECT_TRUE(sameSettings(before, after))
      << std::hex << before.c_iflag << "/" << after.c_iflag << " " << before.c_oflag << "/" << after.c_oflag << " "
      << before.c_lflag << "/" << after.c_lflag << " " << before.c_cflag << "/" << after.c_cflag;
}

// Only "y" and "Y" answer yes. Enter, Escape, Ctrl-C (0x03), "n" and a whole arrow-key sequence
// all answer no, and the name field gives each test instance its name.
INSTANTIATE_TEST_SUITE_P(Keys, YesNoKeys,
                         ::testing::Values(KeyCase{"lower_y", "y", true}, KeyCase{"upper_y", "Y", true},
                                           KeyCase{"n", "n", false}, KeyCase{"enter", "\r", false},
                                           KeyCase{"escape", "\x1b", false}, KeyCase{"ctrl_c", "\x03", false},
                                           KeyCase{"arrow_key", "\x1b[A", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The "y" lines piped into standard input are ignored, and the answer comes from the "n" typed on
// the terminal.
TEST(YesNo, PipedStandardInputDoesNotAnswer) {
  PtyProcess::Options o = probe({"TERM=xterm-256color"});
  o.stdinData = "y\ny\n";
  PtyProcess p(o);
  ASSERT_TRUE(p.waitFor("[y/N] "));
  ASSERT_TRUE(p.waitForRawMode());
  p.type("n");
  EXPECT_EQ(p.wait(), 0);
  EXPECT_NE(p.output().find("ANSWER=no"), std::string::npos) << p.output();
}

// Each environment must produce "no" on its own; the 10-second limit on the wait catches a reader
// that blocks for a key.
TEST(YesNo, UnsetOrUnknownTerminalTypeAnswersNoAtOnce) {
  for (const auto& env : {std::vector<std::string>{}, std::vector<std::string>{"TERM="},
                          std::vector<std::string>{"TERM=no-such-terminal-type"}}) {
    PtyProcess p(probe(env));
    // No key is typed: the answer must come without reading one.
    EXPECT_EQ(p.wait(std::chrono::seconds(10)), 0);
    EXPECT_NE(p.output().find("▶ Proceed? [y/N] \r\nANSWER=no"), std::string::npos) << p.output();
  }
}

TEST(YesNo, NoControllingTerminalAnswersNo) {
  // A terminal path that cannot be opened makes readKey return no key.
  TerminalKeyReader keys("xterm", "/nonexistent/tty");
  EXPECT_EQ(keys.readKey(), std::nullopt);
}

}  // namespace
}  // namespace zarn::console
