// Building the writer chain of one configuration.
#pragma once

#include <memory>

#include "loglib/error.h"
#include "loglib/options.h"
#include "loglib/writer.h"

namespace loglib::detail {

class RollingFileWriter;

struct Chain {
  std::shared_ptr<EntryWriter> writer;  // below the AsyncWriter
  // The rolling file writer of destination 3, for daily rotation.
  RollingFileWriter* fileWriter = nullptr;
};

// The chain for `cfg.dest`. Fails only where a destination cannot be set up
// (a log directory that cannot be created, for example).
[[nodiscard]] Result<Chain> buildChain(const LoggerConfig& cfg);

}  // namespace loglib::detail
