/*
 * Installs and removes the copy of the installer that later serves as the uninstaller, together
 * with its signature file. installUninstaller copies the running executable and its signature to
 * fixed paths, but not when the running file already is that copy. sysRemoveUninstaller deletes
 * both files and treats a missing one as already gone. removeUninstallerIfExists wraps that in a
 * status block and only reports a failure.
 */
#include "installer/steps/uninstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "installer/steps/files.h"
#include "installer/steps/signature.h"
#include "utilz/files_dirs.h"

namespace zarn {

namespace {

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  // Matching device and inode means the same file even when reached through a symlink or another
  // path. If either stat fails, for example because the target does not exist yet, the files count
  // as different.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void installUninstaller(const Host& host) {
  constexpr std::string_view fn = "installUninstaller";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, "Installing uninstaller script");
  auto status = host.status();
  status.heading("Configuring uninstaller");
  // Every failure in this step logs the error, prints one reason line with its message and ends
  // the run.
  auto stop = [&](std::string_view comment, std::string_view reason, const loglib::Error& e) {
    host.err(fn).Error(e).Comment(comment).Write();
    status.error();
    status.reason({std::string(reason) + ":", e.message()});
    fail(host.log);
  };
  auto exe = executablePath();
  if (!exe) stop("Failed to get executable path", "Failed to get executable path", exe.error());
  // The directory is the target path up to its last '/'. It is created first so the copies have
  // somewhere to go.
  const std::string dir(std::string_view(uninstallerPath).substr(0, uninstallerPath.rfind('/')));
  if (auto s = utilz::MkdirAll(dir, folderMode); !s) {
    stop("Failed to create uninstaller directory", "Failed to create uninstaller directory", s.error());
  }
  if (sameFile(*exe, std::string(uninstallerPath))) {
    host.inf(fn).Comment("Running from the installed uninstaller copy; it is left as it is").Write();
  } else {
    // The signature is copied before the binary, and the binary is made executable last.
    if (auto s = copyLocalFile(host, *exe + std::string(sigSuffix), std::string(uninstallerSigPath)); !s) {
      stop("Failed to copy uninstaller signature", "Failed to copy uninstaller signature", s.error());
    }
    if (auto s = copyLocalFile(host, *exe, std::string(uninstallerPath)); !s) {
      stop("Failed to copy uninstaller binary", "Failed to copy uninstaller binary", s.error());
    }
    if (auto s = sysChmodPlusX(host, std::string(uninstallerPath)); !s) {
      stop("Failed to set execute permission on uninstaller binary",
           "Failed to set execute permission on uninstaller binary", s.error());
    }
  }
  host.inf(fn).Comment("Uninstaller binary installed successfully").Write();
  status.done();
}

loglib::Status sysRemoveUninstaller(const Host& host) {
  constexpr std::string_view fn = "sysRemoveUninstaller";
  EntryExit guard(host, EntryExit::Level::trace, "installer", fn);
  host.dbg(fn).Comment("Directly removing uninstaller on Linux").Write();
  struct Item {
    std::string_view path;
    std::string_view comment;
    std::string_view prefix;
  } items[] = {
      {uninstallerPath, "Failed to remove uninstaller binary", "failed to remove uninstaller binary: "},
      {uninstallerSigPath, "Failed to remove uninstaller signature", "failed to remove uninstaller signature: "}};
  for (const Item& i : items) {
    // A missing file counts as removed. Any other error stops the loop, so a failure on the binary
    // leaves the signature untouched.
    if (::unlink(std::string(i.path).c_str()) == 0 || errno == ENOENT) continue;
    const auto e = loglib::Error::fromErrno("remove " + std::string(i.path), errno);
    host.err(fn).Error(e).Comment(i.comment).Write();
    // The prefix is passed without its trailing ": ".
    return std::unexpected(loglib::Error::wrap(i.prefix.substr(0, i.prefix.size() - 2), e));
  }
  host.dbg(fn).Comment("Uninstaller removed successfully").Write();
  return {};
}

void removeUninstallerIfExists(const Host& host) {
  constexpr std::string_view fn = "removeUninstallerIfExists";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, "Removing uninstaller binary if it exists");
  // Only the binary's presence is tested. When it is absent, nothing is printed and the skip is
  // only logged.
  if (!utilz::FileExists(std::string(uninstallerPath))) {
    host.inf(fn).Comment("No uninstaller binary found, skipping removal").Write();
    return;
  }
  auto status = host.status();
  status.heading("Removing uninstaller");
  if (auto s = sysRemoveUninstaller(host); !s) {
    host.err(fn).Error(s.error()).Comment("Failed to remove uninstaller binary").Write();
    status.error();
    status.reason({"Failed to remove uninstaller binary:", s.error().message()});
    status.reason("This is not critical, but you may want to remove this file manually:");
    status.pathLine(" " + std::string(uninstallerPath));
    // A failure returns without fail(), so the run continues after showing the path to remove by
    // hand.
    return;
  }
  status.done();
  host.inf(fn).Comment("Uninstaller binary removed successfully").Write();
}

}  // namespace zarn
