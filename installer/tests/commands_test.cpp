/*
 * Runs the command-line front end in process against a fresh registry and actions that only record
 * themselves. Each case checks the exit status, which action ran, and the silent and repair flags
 * left in the registry. The output and error streams are captured so help text and parser errors
 * can be checked.
 */
#include "installer/frontend/commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zarn {
namespace {

struct Outcome {
  int status = -1;
  std::string ran;  // "install", "uninstall" or ""
  bool silent = false;
  bool repair = false;
  std::string out;
  std::string err;
};

Outcome run(std::vector<std::string> words) {
  // The program name becomes argv[0], so the test's words start at argv[1] as they would on a real
  // command line.
  words.insert(words.begin(), "zarn-setup");
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  Outcome o;
  Registry registry;
  // The actions only record their name, so a test sees which one runCommandLine chose without
  // installing anything.
  CommandActions actions{.install = [&] { o.ran = "install"; }, .uninstall = [&] { o.ran = "uninstall"; }};
  std::ostringstream out;
  std::ostringstream err;
  o.status = runCommandLine(static_cast<int>(argv.size()), argv.data(), registry, actions, out, err);
  // Flags are read back from the registry after parsing; keys that were never set read false.
  o.silent = registry.getBool("silent");
  o.repair = registry.getBool("repair");
  o.out = out.str();
  o.err = err.str();
  return o;
}

// The table shows -S accepted before or after either subcommand, and -R or --repair accepted only
// after install. It also covers "=true" and "=false" values on the flags, extra words being
// ignored, and "install uninstall" still running install.
TEST(CommandLine, ExitStatusActionAndRegistry) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string ran;
    bool silent;
    bool repair;
  } cases[] = {
      {{"install"}, 0, "install", false, false},
      {{"install", "--repair"}, 0, "install", false, true},
      {{"install", "-R"}, 0, "install", false, true},
      {{"install", "-R", "-S"}, 0, "install", true, true},
      {{"install", "--silent=false"}, 0, "install", false, false},
      {{"install", "--silent=true"}, 0, "install", true, false},
      {{"install", "--repair=false"}, 0, "install", false, false},
      {{"-S", "uninstall"}, 0, "uninstall", true, false},
      {{"--silent", "uninstall"}, 0, "uninstall", true, false},
      {{"uninstall", "--silent"}, 0, "uninstall", true, false},
      {{"uninstall", "-S"}, 0, "uninstall", true, false},
      {{"install", "extra", "words"}, 0, "install", false, false},
      {{"uninstall", "extra"}, 0, "uninstall", false, false},
      // Parser errors: no action runs.
      {{"uninstall", "-R"}, 1, "", false, false},
      {{"uninstall", "--repair"}, 1, "", false, false},
      {{"-R", "install"}, 1, "", false, false},
      {{"bogus"}, 1, "", false, false},
      {{"install", "--bogus"}, 1, "", false, false},
      {{"--bogus"}, 1, "", false, false},
      {{"install", "--silent=maybe"}, 1, "", false, false},
      {{"install", "uninstall"}, 0, "install", false, false},
  };
  for (const auto& c : cases) {
    std::string desc;
    for (const auto& w : c.words) desc += w + " ";
    const Outcome o = run(c.words);
    EXPECT_EQ(o.status, c.status) << desc << o.err;
    EXPECT_EQ(o.ran, c.ran) << desc;
    // Flags are compared only on success. On a parser error the only check is that something was
    // written to the error stream.
    if (c.status == 0) {
      EXPECT_EQ(o.silent, c.silent) << desc;
      EXPECT_EQ(o.repair, c.repair) << desc;
    } else {
      EXPECT_FALSE(o.err.empty()) << desc << ": a parser error is reported";
    }
  }
}

TEST(CommandLine, NoSubcommandPrintsHelpAndSucceeds) {
  // With no words, the root help goes to the output stream with status 0 and no action run.
  const Outcome o = run({});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.ran, "");
  EXPECT_NE(o.out.find(std::string(rootCommand.description)), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Installs Kelmora ZARN!"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Uninstalls and removes Kelmora ZARN!"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("--silent"), std::string::npos) << o.out;
}

TEST(CommandLine, HelpShowsLongDescriptionsAndOptionTexts) {
  Outcome o = run({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.ran, "");
  EXPECT_NE(o.out.find("No user interaction, assume 'yes' to all prompts (implies EULA acceptance in full)."),
            std::string::npos);

  o = run({"install", "--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.ran, "");
  EXPECT_NE(o.out.find(std::string(installCommand.description)), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("resets the DB configuiration while keeping the data intact"), std::string::npos);

  o = run({"uninstall", "--help"});
  // The uninstall help text has an explicit line break, which appears unchanged in the output.
  EXPECT_NE(o.out.find("and cleaning up \nall Kelmora ZARN!"), std::string::npos) << o.out;
}

TEST(Registry, UnboundKeysReadFalse) {
  Registry r;
  // A key that was never set reads false, and setting one key leaves the others unset.
  EXPECT_FALSE(r.getBool("silent"));
  r.set("silent", true);
  EXPECT_TRUE(r.getBool("silent"));
  EXPECT_FALSE(r.getBool("repair"));
}

}  // namespace
}  // namespace zarn
