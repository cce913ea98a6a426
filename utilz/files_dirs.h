// Path tests that follow symbolic links.
#pragma once

#include <sys/types.h>

#include <string>

#include "loglib/error.h"

namespace utilz {

// The path exists (after following links) and is not a folder. Any error,
// a dangling link included, gives false.
[[nodiscard]] bool FileExists(const std::string& path);
// The path exists (after following links) and is a folder.
[[nodiscard]] bool DirExists(const std::string& path);

// Creates `dir` with every missing parent, each with `mode` (less the
// umask); existing folders are left alone. A path that exists but is not a
// folder fails ("mkdir <path>: Not a directory").
[[nodiscard]] loglib::Status MkdirAll(const std::string& dir, mode_t mode);

// Removes `path` with everything beneath it. Symbolic links are removed as
// links and never followed. A missing path counts as removed.
[[nodiscard]] loglib::Status RemoveAll(const std::string& path);

}  // namespace utilz
