// The engine's writers below the AsyncWriter: console, raw, multi, and the
// byte sinks for the standard streams and for nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loglib/async_writer.h"
#include "loglib/writer.h"
#include "parsed_line.h"

namespace loglib::detail {

// Writes to a file descriptor it does not own (standard output or error).
// Has no close operation.
class FdWriter final : public ByteWriter {
 public:
  explicit FdWriter(int fd) noexcept : fd_(fd) {}
  Result<std::size_t> Write(std::string_view bytes) override;

 private:
  int fd_;
};

// Accepts and drops everything.
class DiscardWriter final : public ByteWriter {
 public:
  Result<std::size_t> Write(std::string_view bytes) override { return bytes.size(); }
};

// Passes an interruption on to a sink that can be interrupted, so that a
// caller's sink that hangs can be abandoned like any other destination.
void interruptSink(ByteWriter& sink);

// Formats a parsed line into `out` (the W3C line, for instance). Runs on
// the AsyncWriter's task.
using LineFormat = std::function<void(std::string& out, const ParsedLine& line)>;

// Turns each JSON line into a console line on `sink`, or, with a LineFormat,
// into that format's line; either way with one write per line. A line that
// cannot be taken apart is written unchanged. Closes the sink when the sink
// has a close operation.
class ConsoleWriter final : public EntryWriter, public Interrupter {
 public:
  ConsoleWriter(std::shared_ptr<ByteWriter> sink, bool color) : sink_(std::move(sink)), color_(color) {}
  ConsoleWriter(std::shared_ptr<ByteWriter> sink, LineFormat format)
      : sink_(std::move(sink)), color_(false), format_(std::move(format)) {}
  Result<std::size_t> WriteEntry(const Entry& entry) override;
  Status Close() override;
  Status endBatch() override { return sink_->endBatch(); }
  void Interrupt() override { interruptSink(*sink_); }

 private:
  std::shared_ptr<ByteWriter> sink_;
  bool color_;
  LineFormat format_;  // empty: the console line
  std::string buf_;    // reused for every line; written from one task only
  ParsedLine parsed_;  // likewise
};

// Writes each encoded line unchanged. Closes nothing.
class RawWriter final : public EntryWriter, public Interrupter {
 public:
  explicit RawWriter(std::shared_ptr<ByteWriter> sink) : sink_(std::move(sink)) {}
  Result<std::size_t> WriteEntry(const Entry& entry) override { return sink_->Write(entry.bytes); }
  Status endBatch() override { return sink_->endBatch(); }
  void Interrupt() override { interruptSink(*sink_); }

 private:
  std::shared_ptr<ByteWriter> sink_;
};

// Hands each line to every writer in turn; the first error is returned after
// all have been tried. Closes each writer.
class MultiWriter final : public EntryWriter, public Interrupter {
 public:
  explicit MultiWriter(std::vector<std::shared_ptr<EntryWriter>> writers) : writers_(std::move(writers)) {}
  Result<std::size_t> WriteEntry(const Entry& entry) override;
  Status Close() override;
  Status endBatch() override;
  // Interrupts every writer that can be interrupted.
  void Interrupt() override;

 private:
  std::vector<std::shared_ptr<EntryWriter>> writers_;
};

// Adapts a byte sink (a chain's bottom) as an entry writer: the entry's bytes
// are written as they are; the sink is closed only when it has a close
// operation.
class SinkWriter final : public EntryWriter, public Interrupter {
 public:
  explicit SinkWriter(std::shared_ptr<ByteWriter> sink) : sink_(std::move(sink)) {}
  Result<std::size_t> WriteEntry(const Entry& entry) override { return sink_->Write(entry.bytes); }
  Status Close() override { return sink_->closable() ? sink_->Close() : Status{}; }
  Status endBatch() override { return sink_->endBatch(); }
  void Interrupt() override { interruptSink(*sink_); }

 private:
  std::shared_ptr<ByteWriter> sink_;
};

// The wrapped standard streams of the process: a borrowedWriter over an
// FdWriter, so closing a chain never closes them.
[[nodiscard]] std::shared_ptr<ByteWriter> borrowedStdout();
[[nodiscard]] std::shared_ptr<ByteWriter> borrowedStderr();

}  // namespace loglib::detail
