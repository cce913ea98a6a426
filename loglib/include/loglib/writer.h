// The writer interfaces that every destination implements.
#pragma once

#include <cstddef>
#include <string_view>

#include "loglib/error.h"
#include "loglib/severity.h"

namespace loglib {

// One finished line on its way to a destination. The bytes are borrowed:
// a writer must not keep them after WriteEntry returns.
struct Entry {
  Level level = Level::info;
  std::string_view bytes;
};

// A destination of lines (console writer, rolling file, signing writer,
// syslog connection, ...). A writer is used by one thread at a time unless
// its own header says otherwise.
class EntryWriter {
 public:
  virtual ~EntryWriter() = default;
  // Writes one line; returns the number of bytes taken or the error.
  virtual Result<std::size_t> WriteEntry(const Entry& entry) = 0;
  // Closes what the writer owns. Writers without a close operation keep
  // the default, which does nothing, so closing a chain leaves them open.
  virtual Status Close() { return {}; }
  // No further line is waiting right now: a writer that holds lines back to
  // write them together writes them out. Called by the AsyncWriter's task
  // after each run of lines and before a flush marker completes.
  virtual Status endBatch() { return {}; }
};

// A plain byte sink: the caller's writer for destinations 5 and 6, the
// standard streams. May be written from one thread at a time.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual Result<std::size_t> Write(std::string_view bytes) = 0;
  // Sinks without a close operation keep the default.
  virtual Status Close() { return {}; }
  // Whether Close does anything; a chain closes only sinks that have one.
  [[nodiscard]] virtual bool closable() const { return false; }
  // As EntryWriter::endBatch: write out what was held back.
  virtual Status endBatch() { return {}; }
};

// A destination that can be told, from another thread, to give up a write
// that hangs. The write in progress then fails instead of blocking.
class Interrupter {
 public:
  virtual ~Interrupter() = default;
  virtual void Interrupt() = 0;
};

}  // namespace loglib
