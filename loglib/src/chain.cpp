#include "chain.h"

#include <string>

#include "writers.h"

namespace loglib::detail {

Result<Chain> buildChain(const LoggerConfig& cfg) {
  Chain chain;
  switch (cfg.dest) {
    case DstDiscard:
      chain.writer = std::make_shared<ConsoleWriter>(std::make_shared<DiscardWriter>(), cfg.colorOutput);
      break;
    case DstStdout: chain.writer = std::make_shared<ConsoleWriter>(borrowedStdout(), cfg.colorOutput); break;
    case DstStderr: chain.writer = std::make_shared<ConsoleWriter>(borrowedStderr(), cfg.colorOutput); break;
    case DstCustomWriter: chain.writer = std::make_shared<ConsoleWriter>(cfg.customWriter, cfg.colorOutput); break;
    case DstCustomWriterJSON: chain.writer = std::make_shared<RawWriter>(cfg.customWriter); break;
    default: return fail("loglib: destination " + std::to_string(cfg.dest) + " is not available in this build");
  }
  return chain;
}

}  // namespace loglib::detail
