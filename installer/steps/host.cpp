/*
 * Ends a failed run and writes the paired entry and exit log lines that the steps wrap around
 * their work.
 */
#include "installer/steps/host.h"

#include <cstdlib>

namespace zarn {

void fail(loglib::Logger& log) {
  log.Flush();
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): the logger's tasks are retired by the flush
}

EntryExit::EntryExit(const Host& host, Level level, std::string_view subsystem, std::string_view fn,
                     std::string_view comment, Fields fields) {
  // One lambda opens entries at the chosen level, so +entry and +exit always share it; any level
  // other than trace maps to info.
  auto open = [&] { return level == Level::trace ? host.log.Trc() : host.log.Inf(); };
  loglib::LogEntry entry = open();
  entry.Svc(subsystem).Fn(fn).Tag("+entry");
  for (const auto& [k, v] : fields) entry.Str(k, v);
  if (!comment.empty()) entry.Comment(comment);
  entry.Write();
  exit_ = open();
  exit_.Svc(subsystem).Fn(fn).Tag("+exit");
}

}  // namespace zarn
