/*
 * Creates and removes the product folders by walking small Role tables in order.
 * ensureFolderExists returns its error for the caller to report. The two steps print an error
 * block and end the run through fail() at the first failing folder. Each Role carries a path and
 * the texts for one direction; the other direction's fields stay empty.
 */
#include "installer/steps/folders.h"

#include "utilz/files_dirs.h"

namespace zarn {

namespace {
constexpr std::string_view kMkdirAllTag = "utilz.MkdirAll";

struct Role {
  std::string_view path;
  std::string_view ensureComment;
  std::string_view ensureFailure;  // without the leading "⊙ " and trailing ":"
  std::string_view removeFailure;
};
}  // namespace

loglib::Status ensureFolderExists(const Host& host, const std::string& dir) {
  constexpr std::string_view fn = "ensureFolderExists";
  EntryExit guard(host, EntryExit::Level::trace, "installer", fn, {}, {{"dir", dir}});
  // An existing folder returns before any info entry, so only real creations are logged.
  if (utilz::DirExists(dir)) return {};
  host.inf(fn).Tag(kMkdirAllTag).Comment("Creating directory %s", dir).Write();
  if (loglib::Status s = utilz::MkdirAll(dir, folderMode); !s) {
    host.err(fn).Tag(kMkdirAllTag).Error(s.error()).Comment("Error creating directory %s", dir).Write();
    return s;
  }
  host.inf(fn).Tag(kMkdirAllTag).Comment("Directory %s created successfully", dir).Write();
  return {};
}

void ensureAppFolders(const Host& host) {
  constexpr std::string_view fn = "ensureAppFolders";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn);
  auto status = host.status();
  status.heading("Ensuring necessary directories exist");
  // All three paths equal baseFolder in the layout, so once the first entry has created it, the
  // second and third return early as existing.
  const Role roles[] = {
      {baseFolder, "Ensuring base folder exist", "Failed to ensure base folder exists", {}},
      {binFolder, "Ensuring bin folder exists", "Failed to ensure bin folder exists", {}},
      {dataFolder, "Ensuring data folder exists", "Failed to ensure data folder exists", {}},
  };
  for (const Role& r : roles) {
    host.dbg(fn).Comment(r.ensureComment).Write();
    if (loglib::Status s = ensureFolderExists(host, std::string(r.path)); !s) {
      host.err(fn).Error(s.error()).Comment(r.ensureFailure).Write();
      status.error();
      // The label is the failure text plus a colon, e.g. "Failed to ensure bin folder exists:".
      status.reason({std::string(r.ensureFailure) + ":", s.error().message()});
      fail(host.log);
    }
  }
  status.done();
  host.inf(fn).Comment("All necessary directories ensured successfully").Write();
}

void removeInstallationFiles(const Host& host) {
  constexpr std::string_view fn = "removeInstallationFiles";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, "Removing installation files");
  auto status = host.status();
  status.heading("Removing installation files");
  // bin and data come before base, so nested folders would be removed first. With the current
  // layout all three are baseFolder, and the first RemoveAll removes it whole.
  const Role roles[] = {
      {binFolder, {}, {}, "Failed to remove binaries directory"},
      {dataFolder, {}, {}, "Failed to remove data directory"},
      {baseFolder, {}, {}, "Failed to remove base directory"},
  };
  for (const Role& r : roles) {
    if (loglib::Status s = utilz::RemoveAll(std::string(r.path)); !s) {
      host.err(fn).Error(s.error()).Comment(r.removeFailure).Write();
      status.error();
      status.reason({std::string(r.removeFailure) + ":", s.error().message()});
      fail(host.log);
    }
  }
  host.inf(fn).Comment("Installation files removed successfully").Write();
  status.done();
}

}  // namespace zarn
