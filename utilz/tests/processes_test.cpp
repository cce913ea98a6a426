/*
 * Runs small shell scripts, written into a fresh temporary folder, through ExecuteCommandEx. The
 * tests check exit codes, captured output, error texts, argument passing, the working folder,
 * start failures, the time limit and large output.
 */
#include "utilz/processes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace utilz {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "utilz-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes a #!/bin/sh script and sets its mode; 0644 gives a file the kernel refuses to run.
  std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), mode);
    return p.string();
  }
  fs::path dir_;
};

TEST_F(Commands, ExitStatusesOutputAndErrors) {
  struct Case {
    std::string body;
    int exitCode;
    std::optional<std::string> error;
    std::string output;
  } cases[] = {
      {"echo out; echo err >&2; exit 0", 0, std::nullopt, "out\n"},
      {"echo three; exit 3", 3, "exit status 3", "three\n"},
      {"exit 5", 5, "exit status 5", ""},
      {"kill -TERM $$", -1, "signal: Terminated", ""},
  };
  for (const auto& c : cases) {
    const CommandResult r = ExecuteCommandEx(5s, script("s.sh", c.body), {});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.body;
    EXPECT_EQ(r.output, c.output) << c.body << ": standard error is never captured";
    ASSERT_EQ(r.error.has_value(), c.error.has_value()) << c.body;
    if (c.error) {
      EXPECT_EQ(r.error->message(), *c.error);
    }
  }
}

TEST_F(Commands, ArgumentsPassUnchangedWithoutAShell) {
  const std::string s = script("args.sh", R"(for a in "$@"; do printf '[%s]' "$a"; done)");
  // Each element reaches the script as one argument: no word splitting, no $HOME expansion, quotes
  // kept, and the empty string kept, hence "[]".
  const CommandResult r = ExecuteCommandEx(5s, s, {"a b", "$HOME", "'q'", ""});
  EXPECT_EQ(r.output, "[a b][$HOME]['q'][]");
}

TEST_F(Commands, WorkingDirectoryIsTheProgramsFolderAndStdinIsNull) {
  // cat reads /dev/null and returns at once, so the output is just the folder and "end".
  const std::string s = script("pwd.sh", "pwd; cat; echo end");
  const CommandResult r = ExecuteCommandEx(5s, s, {});
  EXPECT_EQ(r.output, fs::canonical(dir_).string() + "\nend\n");
}

TEST_F(Commands, StartErrorsNameWhatFailed) {
  const std::string noExec = script("noexec.sh", "exit 0", 0644);
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"no-such-program-zarn", "exec: \"no-such-program-zarn\": executable file not found in $PATH"},
      {(dir_ / "missing" / "prog").string(), "chdir " + (dir_ / "missing").string() + ": No such file or directory"},
      {(dir_ / "absent").string(), "fork/exec " + (dir_ / "absent").string() + ": No such file or directory"},
      {noExec, "fork/exec " + noExec + ": Permission denied"},
  };
  for (const auto& c : cases) {
    const CommandResult r = ExecuteCommandEx(5s, c.name, {});
    EXPECT_EQ(r.exitCode, -1) << c.name;
    EXPECT_TRUE(r.output.empty());
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_EQ(r.error->message(), c.error);
  }
}

TEST_F(Commands, KilledAtTheTimeLimit) {
  const auto start = std::chrono::steady_clock::now();
  // exec makes sleep replace the shell, so the killed process is the one holding the pipe;
  // "started", printed before the kill, is still returned.
  const CommandResult r = ExecuteCommandEx(200ms, script("sleep.sh", "echo started; exec sleep 30"), {});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(r.exitCode, -1);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message(), "signal: killed");
  EXPECT_EQ(r.output, "started\n");
}

TEST_F(Commands, LargeOutputIsCapturedWhole) {
  const CommandResult r =
      ExecuteCommandEx(20s, script("big.sh", "head -c 5000000 /dev/zero; head -c 3000000 /dev/zero >&2"), {});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.output.size(), 5000000U);
}

TEST_F(Commands, BareNamesAreLookedUpOnThePath) {
  const CommandResult r = ExecuteCommandEx(5s, "sh", {"-c", "echo found"});
  EXPECT_EQ(r.output, "found\n");
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
}  // namespace utilz
