// Checks the signed log chains in a folder of rolling log files: every
// line's MAC, the links between segments, the sequence numbers, and, with
// the anchors the writer reported, the length and last MAC of each anchored
// segment (so that a cut-off tail is found too).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loglib/chain_anchor.h"
#include "loglib/error.h"

namespace loglib {

struct ChainVerifyReport {
  // The first broken place, when there is one: the file (base name), the
  // line number (1-based; 0 when the problem is not one line's) and what
  // broke. Empty `problem` means every check passed.
  std::string file;
  std::uint64_t line = 0;
  std::string problem;

  std::uint64_t chains = 0;
  std::uint64_t segments = 0;
  std::uint64_t lines = 0;          // signed lines checked, chain-start lines included
  std::uint64_t anchored = 0;       // segments whose anchor was checked
  std::uint64_t unsignedFiles = 0;  // files that do not start a chain segment (skipped)

  [[nodiscard]] bool ok() const noexcept { return problem.empty(); }
};

// Verifies every segment in `dir` (plain and gzip-compressed files; links
// are not followed) with `key`. `anchorsFile`, when given, holds the anchors
// as JSON lines ("chain_id", "seq", "line_count", "mac"). Segments missing
// at the oldest end of a chain (removed by retention) are accepted; a gap
// anywhere else is not. Fails only when the folder or the anchors file
// cannot be read.
[[nodiscard]] Result<ChainVerifyReport> verifyChainFolder(const std::string& dir, const std::vector<std::uint8_t>& key,
                                                          const std::optional<std::string>& anchorsFile = {});

// One anchor as a JSON line for `anchorsFile` (with its line feed).
[[nodiscard]] std::string anchorJsonLine(const ChainAnchor& anchor);

}  // namespace loglib
