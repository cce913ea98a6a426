// AsyncWriter: the front of every writer chain. Producers copy each line into
// a queue and return; one background task per writer takes the lines out in
// order and hands them to the destination.
//
// Its particular concern is the end of its life: flushUnlessStalled,
// closeWatched and retire drain and close the writer within bounded time
// even when the destination has stopped accepting lines, and report how many
// lines were given up.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "loglib/error.h"
#include "loglib/writer.h"

namespace loglib {

namespace detail {
class AsyncState;
}

// "loglib: async writer is closed": a line offered after Close began.
inline constexpr std::string_view kAsyncWriterClosed = "loglib: async writer is closed";
// "async writer is full": DiscardOnFull is set and the queue has no room.
inline constexpr std::string_view kAsyncWriterFull = "async writer is full";

class AsyncWriter final : public EntryWriter {
 public:
  // `writer` is the destination; it is written from the writer's task only,
  // one line at a time, in queue order, and closed by Close. Its Interrupt
  // (when it implements Interrupter) is called from another thread.
  // `channelSize` 0 makes the queue a hand-off: a producer waits until the
  // task takes its line. With `discardOnFull` a line that finds the queue
  // full is refused at once instead of waiting.
  explicit AsyncWriter(std::shared_ptr<EntryWriter> writer, std::size_t channelSize = 0, bool discardOnFull = false);
  AsyncWriter(const AsyncWriter&) = delete;
  AsyncWriter& operator=(const AsyncWriter&) = delete;
  // Closes the writer unless a close already began; a close that began and
  // has not finished (an abandoned destination) is left to finish on its own.
  ~AsyncWriter() override;

  // Queues a copy of the line. Thread-safe. Returns the byte count offered
  // (the line is not written yet), or kAsyncWriterClosed / kAsyncWriterFull.
  Result<std::size_t> WriteEntry(const Entry& entry) override;
  // Queues `bytes` at the info level.
  Result<std::size_t> Write(std::string_view bytes);

  // Refuses further lines, waits without a time limit until everything
  // queued has been handled, then closes the destination. Runs once; every
  // call returns the same result: the last write's error, or the
  // destination's close error, which wins.
  Status Close() override;

  // Waits, without a time limit, until every line queued before the call
  // has been handled. Returns at once when closed.
  Status Flush();

  // Waits until every line queued before the call has been handled (true),
  // unless the task finishes nothing during a whole `timeout` (false).
  // Returns true at once when the writer is closed.
  bool flushUnlessStalled(std::chrono::nanoseconds timeout);

  // Closes the writer, abandoning the destination when `flushed` is false or
  // when the close makes no progress for a `timeout`; gives up at the next
  // stall after abandoning, leaving the close to finish in the background.
  // Returns the number of lines dropped so far.
  std::uint64_t closeWatched(std::chrono::nanoseconds timeout, bool flushed);

  // closeWatched(timeout, flushUnlessStalled(timeout)).
  std::uint64_t retire(std::chrono::nanoseconds timeout);

  // Lines dropped in discard mode.
  [[nodiscard]] std::uint64_t dropped() const noexcept;

 private:
  std::shared_ptr<detail::AsyncState> state_;
};

// A pass-through byte writer without a close operation: closing the chain it
// sits in leaves `w` open. Wraps the process's standard streams.
class borrowedWriter final : public ByteWriter {
 public:
  // `w` must outlive this writer.
  explicit borrowedWriter(ByteWriter& w) noexcept : w_(w) {}
  Result<std::size_t> Write(std::string_view bytes) override { return w_.Write(bytes); }
  Status endBatch() override { return w_.endBatch(); }

 private:
  ByteWriter& w_;
};

}  // namespace loglib
