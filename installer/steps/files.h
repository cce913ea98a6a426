// Copying the payload and host files, and the execute permission.
#pragma once

#include <string>

#include "installer/steps/host.h"
#include "installer/steps/payload.h"

namespace zarn {

// Copies `name` of `tree` to `destination` with a progress bar. The bytes go
// to a temporary file beside the destination, renamed over it at the end,
// so a failed copy never leaves a half-written file; an existing file's
// permission bits are kept. Logs its failures; returns the error.
[[nodiscard]] loglib::Status copyFileWithProgress(const Host& host, const PayloadTree& tree, const std::string& name,
                                                  const std::string& destination);

// Copies a host file to a host path, in the kernel, the same way.
[[nodiscard]] loglib::Status copyLocalFile(const Host& host, const std::string& source, const std::string& destination);

// Sets exactly executableMode on `path`.
[[nodiscard]] loglib::Status sysChmodPlusX(const Host& host, const std::string& path);

// The step: the EULA, then the daemon, then its execute permission.
void installFiles(const Host& host, const PayloadTree& tree);

}  // namespace zarn
