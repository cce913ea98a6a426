/*
 * Carries out the writers declared in writers.h. FdWriter loops on write() until every byte is
 * out. ConsoleWriter formats each entry into a reused buffer and sends it to its sink in one
 * write. MultiWriter passes each call to all of its writers and keeps the first error. The
 * interrupt helpers forward Interrupt only to objects that implement Interrupter. The
 * standard-stream sinks are process-wide statics behind borrowed wrappers.
 */
#include "writers.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "console_format.h"

namespace loglib::detail {

Result<std::size_t> FdWriter::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A short write moves past the bytes already sent and writes the rest. A signal (EINTR)
    // repeats the call. Any other error returns at once, and the bytes already written are not
    // counted.
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::fromErrno("write", errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::size_t> ConsoleWriter::WriteEntry(const Entry& entry) {
  buf_.clear();
  if (!format_) {
    // With no LineFormat the entry is always written as a console line; only a format needs the
    // parse.
    formatConsoleLine(buf_, entry.bytes, color_);
  } else if (parseLogLine(entry.bytes, parsed_)) {
    format_(buf_, parsed_);
  } else {
    buf_.append(entry.bytes);
  }
  auto r = sink_->Write(buf_);
  // A buffer that grew past 64 KiB for a single long line is freed, so one large entry does not
  // keep that memory for good.
  if (buf_.capacity() > 65536) std::string().swap(buf_);
  return r;
}

Status ConsoleWriter::Close() { return sink_->closable() ? sink_->Close() : Status{}; }

Result<std::size_t> MultiWriter::WriteEntry(const Entry& entry) {
  std::optional<Error> first;
  for (const auto& w : writers_) {
    auto r = w->WriteEntry(entry);
    if (!r && !first) first = r.error();
  }
  if (first) return std::unexpected(*first);
  // Success reports the entry's size, not what each writer wrote.
  return entry.bytes.size();
}

Status MultiWriter::Close() {
  Status result;
  for (const auto& w : writers_) {
    Status s = w->Close();
    if (!s && result) result = s;
  }
  return result;
}

void interruptSink(ByteWriter& sink) {
  // A sink that is not an Interrupter is left alone, and a write in progress there runs on.
  if (auto* i = dynamic_cast<Interrupter*>(&sink)) i->Interrupt();
}

Status MultiWriter::endBatch() {
  Status result;
  for (const auto& w : writers_) {
    Status s = w->endBatch();
    if (!s && result) result = s;
  }
  return result;
}

void MultiWriter::Interrupt() {
  for (const auto& w : writers_) {
    if (auto* i = dynamic_cast<Interrupter*>(w.get())) i->Interrupt();
  }
}

std::shared_ptr<ByteWriter> borrowedStdout() {
  // Function-local static, built once and living for the whole process. Each call returns a new
  // borrowedWriter over the same FdWriter.
  static FdWriter out(STDOUT_FILENO);
  return std::make_shared<borrowedWriter>(out);
}

std::shared_ptr<ByteWriter> borrowedStderr() {
  static FdWriter err(STDERR_FILENO);
  return std::make_shared<borrowedWriter>(err);
}

}  // namespace loglib::detail
