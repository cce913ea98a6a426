// The questions of the drivers, answered through a real pseudo-terminal, on
// a stand-in host in a private mount namespace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/pty_process.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;
using zarn::testing::PtyProcess;

// Gives each test a fresh temporary host tree holding a copy of the signed installer, runs a
// subcommand through a pseudo-terminal inside a private mount namespace, and deletes the tree
// afterwards.
class Consent : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both conditions are checked before anything is created, so a skipped test leaves host_ empty
    // and TearDown removes nothing; the unshare probe confirms that a new mount namespace can
    // actually be made here.
    if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "needs root";
    std::string tmpl = (fs::temp_directory_path() / "zarn-consent-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the template is held in a
    // mutable std::string and its data() buffer is passed.
    host_ = ::mkdtemp(tmpl.data());
    for (const char* d : {"opt", "bin", "units", "tmp", "stub", "kit"}) fs::create_directory(host_ / d);
    // The installer and its .sig are copied side by side under kit, which is what lets the run log
    // "Installer signature validated successfully".
    fs::copy_file(ZARN_SETUP, host_ / "kit" / "zarn-setup");
    fs::copy_file(std::string(ZARN_SETUP) + ".sig", host_ / "kit" / "zarn-setup.sig");
    fs::permissions(host_ / "kit" / "zarn-setup", fs::perms(0755));
    // This systemctl script exits with status 3 whatever arguments it receives.
    std::ofstream(host_ / "stub" / "systemctl") << "#!/bin/sh\nexit 3\n";
    fs::permissions(host_ / "stub" / "systemctl", fs::perms(0755));
  }
  void TearDown() override {
    if (!host_.empty()) fs::remove_all(host_);
  }
  PtyProcess start(const std::string& command) {
    // The namespace helper receives the host root, the installer path and the subcommand;
    // NO_COLOR=1 turns colour off, so the assertions can match plain text.
    return PtyProcess({.argv = {IN_NAMESPACE, host_.string(), (host_ / "kit" / "zarn-setup").string(), command},
                       .env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "TERM=xterm-256color", "NO_COLOR=1"}});
  }
  // Returns the first regular entry found in tmp, or an empty string if there is none; directory
  // order is unspecified, so this relies on tmp holding a single log file.
  std::string log() const {
    for (const auto& e : fs::directory_iterator(host_ / "tmp")) {
      if (!e.is_symlink()) {
        std::ifstream in(e.path());
        return {std::istreambuf_iterator<char>(in), {}};
      }
    }
    return {};
  }
  fs::path host_;
};

TEST_F(Consent, DecliningTheEulaChangesNothing) {
  PtyProcess p = start("install");
  ASSERT_TRUE(p.waitFor("▶ Do you accept the EULA? [y/N] ")) << p.output();
  // The key is sent only once the terminal is in raw mode, so it reaches the key reader instead of
  // being typed too early.
  ASSERT_TRUE(p.waitForRawMode());
  p.type("n");
  EXPECT_EQ(p.wait(), 0) << p.output();
  // The pseudo-terminal turns each "\n" into "\r\n", so the expected text spells out carriage
  // returns.
  EXPECT_NE(p.output().find("[y/N] \r\n✗ ERROR\r\n⊙ Installation aborted by user.\r\n"), std::string::npos)
      << p.output();
  EXPECT_TRUE(fs::is_empty(host_ / "opt"));
  const std::string l = log();
  EXPECT_NE(l.find(R"("subsystem":"selector","fn":"DoInstall","install_type":"new installation")"), std::string::npos);
  EXPECT_NE(l.find(R"("comment":"Installer signature validated successfully")"), std::string::npos);
  // If ensureAppFolders never appears in the log, no installation step began after the refusal.
  EXPECT_EQ(l.find("ensureAppFolders"), std::string::npos) << "nothing of the sequence";
}

TEST_F(Consent, DecliningTheUninstallationChangesNothing) {
  // The install folder is created beforehand so that a declined uninstall has something it could
  // have removed.
  fs::create_directories(host_ / "opt" / "Kelmora" / "ZARN");
  PtyProcess p = start("uninstall");
  ASSERT_TRUE(p.waitFor("▶ Are you sure you want to uninstall the application? [y/N] ")) << p.output();
  EXPECT_NE(p.output().find("⚠ WARNING: This will remove all application files and data.\r\n"
                            "⊙ This action cannot be undone, and all data will be lost.\r\n\r\n"),
            std::string::npos);
  ASSERT_TRUE(p.waitForRawMode());
  // Escape counts as a refusal, as do the other non-y keys.
  p.type("\x1b");
  EXPECT_EQ(p.wait(), 0);
  EXPECT_NE(p.output().find("✓ Uninstallation aborted by user.\r\n"), std::string::npos) << p.output();
  EXPECT_TRUE(fs::exists(host_ / "opt" / "Kelmora" / "ZARN"));
}

}  // namespace
}  // namespace zarn
