// Building the writer chain of one configuration.
#pragma once

#include <memory>

#include "loglib/error.h"
#include "loglib/options.h"
#include "loglib/writer.h"

namespace loglib::detail {

class RollingFileWriter;
class SigningWriter;

struct Chain {
  std::shared_ptr<EntryWriter> writer;  // below the AsyncWriter
  // The rolling file writer of destination 3, for daily rotation.
  RollingFileWriter* fileWriter = nullptr;
  // The signing writer, when the lines are signed. Its first chain-start
  // line has been written by the time buildChain returns.
  std::shared_ptr<SigningWriter> signer;
};

// Whether a chain key (or a key callback) is configured.
[[nodiscard]] bool signingRequested(const LoggerConfig& cfg);

// The chain for `cfg.dest` (validated, with its clock set). Fails only where
// a destination cannot be set up: "loglib: create log directory %s: %w"
// when the log directory cannot be created, its cause kept.
[[nodiscard]] Result<Chain> buildChain(const LoggerConfig& cfg);

// The rolling file's link path of destination 3: logDir/logName.jsonl, or
// .log with the W3C format.
[[nodiscard]] std::string fileLinkPath(const LoggerConfig& cfg);

}  // namespace loglib::detail
