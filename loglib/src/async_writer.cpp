/*
 * Moves lines from any number of calling threads through a queue to a wrapped EntryWriter on one
 * detached task, so callers wait only when the queue is full. AsyncWriter forwards every call to a
 * shared AsyncState, whose first operation creates the queue and the task (init). offer copies
 * each line into a pooled item. Flush markers travel the same queue and fire once the lines ahead
 * of them are written and endBatch has run. close shuts the queue under the exclusive lifecycle
 * lock, waits for the task's final status, then closes the wrapped writer. retire bounds all of
 * this by watching the task's progress.
 */
#include "loglib/async_writer.h"

#include <atomic>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "blocking_queue.h"
#include "item_pool.h"
#include "one_shot.h"
#include "ring_queue.h"
#include "rw_lock.h"

namespace loglib {
namespace detail {

// Everything the writer's task, its close task and its owner share. Kept
// alive by whichever of them ends last, so an abandoned close can finish
// after the AsyncWriter itself is gone.
class AsyncState : public std::enable_shared_from_this<AsyncState> {
 public:
  // Starts nothing: the queue and the task appear only on the first call that runs init.
  AsyncState(std::shared_ptr<EntryWriter> writer, std::size_t channelSize, bool discardOnFull)
      : writer_(std::move(writer)), channelSize_(channelSize), discardOnFull_(discardOnFull) {}

  Result<std::size_t> offer(Level level, std::string_view bytes);
  Status close();
  bool closeBegan() const { return closeBegan_.load(std::memory_order_acquire); }
  bool started() const { return started_.load(std::memory_order_acquire); }
  Status flush();
  bool flushUnlessStalled(std::chrono::nanoseconds timeout);
  // Returns the dropped count at the moment it gives up or the close completes; lines dropped
  // after that are not counted in the result.
  std::uint64_t closeWatched(std::chrono::nanoseconds timeout, bool flushed);
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_acquire); }

 private:
  // Watches the task's progress: stalled when a whole period passed in which
  // the task finished no item.
  class progressWatch {
   public:
    // last_ starts at the current count, so the first firing measures progress made since the
    // watch was created.
    progressWatch(const AsyncState& s, std::chrono::nanoseconds timeout)
        : s_(s), timeout_(timeout), last_(s.consumed_.load(std::memory_order_acquire)) {}
    [[nodiscard]] std::chrono::steady_clock::time_point nextFiring() const {
      return std::chrono::steady_clock::now() + timeout_;
    }
    // Called at a firing of the timer.
    bool stalled() {
      const std::uint64_t now = s_.consumed_.load(std::memory_order_acquire);
      const bool same = now == last_;
      last_ = now;
      return same;
    }
    [[nodiscard]] std::chrono::nanoseconds timeout() const { return timeout_; }

   private:
    const AsyncState& s_;
    std::chrono::nanoseconds timeout_;
    std::uint64_t last_;
  };

  // The queue: a lock-free ring from capacity 2 on (the ring's sequence
  // numbers need two slots), a locked queue for the hand-off and for 1.
  class Queue {
   public:
    explicit Queue(std::size_t capacity) {
      // Capacity 0 (hand-off) and 1 take the locked queue; 2 and more take the ring.
      if (capacity < 2) {
        handOff_ = std::make_unique<BlockingQueue<asyncWriterItem*>>(capacity);
      } else {
        ring_ = std::make_unique<RingQueue<asyncWriterItem*>>(capacity);
      }
    }
    void push(asyncWriterItem* i) { ring_ ? ring_->push(i) : handOff_->push(i); }
    bool tryPush(asyncWriterItem* i) { return ring_ ? ring_->tryPush(i) : handOff_->tryPush(i); }
    bool pushUntil(asyncWriterItem* i, std::chrono::steady_clock::time_point d) {
      return ring_ ? ring_->pushUntil(i, d) : handOff_->pushUntil(i, d);
    }
    bool popAll(std::vector<asyncWriterItem*>& out) { return ring_ ? ring_->popAll(out) : handOff_->popAll(out); }
    void close() { ring_ ? ring_->close() : handOff_->close(); }

   private:
    std::unique_ptr<BlockingQueue<asyncWriterItem*>> handOff_;
    std::unique_ptr<RingQueue<asyncWriterItem*>> ring_;
  };

  void init();
  void run();
  void abandon();
  void endBatch(Status& last);

  std::shared_ptr<EntryWriter> writer_;
  const std::size_t channelSize_;
  const bool discardOnFull_;

  std::once_flag once_;
  std::atomic<bool> started_{false};
  // Set only inside init; every public operation calls init first, so ch_ is never used before it
  // exists.
  std::unique_ptr<Queue> ch_;
  std::promise<Status> chClose_;  // the task's final result, handed to close once

  std::once_flag closeOnce_;
  std::atomic<bool> closeBegan_{false};
  Status closeErr_;

  // Offers and flushes hold this shared and close holds it exclusive, so no push can reach the
  // queue after ch_->close().
  WriterPreferringRwLock lifecycle_;
  bool closed_ = false;  // guarded by lifecycle_

  // Items the task has finished, lines and markers alike; progressWatch compares it across
  // periods.
  std::atomic<std::uint64_t> consumed_{0};
  // Set by abandon: from then on the task drops lines instead of writing them and skips endBatch.
  std::atomic<bool> discard_{false};
  std::atomic<std::uint64_t> dropped_{0};
};

void AsyncState::init() {
  std::call_once(once_, [&] {
    ch_ = std::make_unique<Queue>(channelSize_);
    started_.store(true, std::memory_order_release);
    // The task keeps the state alive for as long as it runs.
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  });
}

// Takes everything queued at once and calls endBatch once per run. The loop ends only when the
// queue is closed and empty. A successful write clears an earlier error, so the final status
// reports only a failure of the last write or of a later endBatch.
void AsyncState::run() {
  Status last;
  std::vector<asyncWriterItem*> batch;
  // The hand-off queue holds one item at a time, hence a reserve of 1.
  batch.reserve(channelSize_ == 0 ? 1 : channelSize_);
  while (ch_->popAll(batch)) {
    for (asyncWriterItem* item : batch) {
      if (item->done) {
        // Lines before the marker must be out before it fires.
        endBatch(last);
        item->done->fire();
        delete item;  // NOLINT(cppcoreguidelines-owning-memory): markers are never pooled
      } else {
        // Dropped lines still count in consumed_, so a discarding task keeps showing progress to
        // the watch.
        if (discard_.load(std::memory_order_acquire)) {
          dropped_.fetch_add(1, std::memory_order_acq_rel);
        } else {
          const Entry entry{item->level, std::string_view(item->buf.data(), item->buf.size())};
          Result<std::size_t> r = writer_->WriteEntry(entry);
          last = r ? Status{} : Status(std::unexpected(r.error()));
        }
        // The pooled item goes back only after WriteEntry returns, because the Entry borrowed its
        // buffer.
        recycleAsyncWriterItem(item);
      }
      consumed_.fetch_add(1, std::memory_order_acq_rel);
    }
    batch.clear();
    endBatch(last);
  }
  // Reached only after close has closed the queue; close is waiting on this value.
  chClose_.set_value(std::move(last));
}

void AsyncState::endBatch(Status& last) {
  // Once discarding, a hung destination is not touched again.
  if (discard_.load(std::memory_order_acquire)) return;
  if (Status s = writer_->endBatch(); !s) last = std::move(s);
}

// The returned size means the line was queued, not written; write failures surface only through
// close's result.
Result<std::size_t> AsyncState::offer(Level level, std::string_view bytes) {
  init();
  // The shared lock is held through a blocking push, so close waits until pushes already under way
  // have placed their items.
  std::shared_lock lock(lifecycle_);
  if (closed_) return fail(std::string(kAsyncWriterClosed));
  asyncWriterItem* item = takeAsyncWriterItem();
  item->level = level;
  item->buf.assign(bytes.begin(), bytes.end());
  // With discard-on-full, a full queue (or, for the hand-off, no waiting consumer) returns the
  // item to the pool and fails at once.
  if (discardOnFull_) {
    if (!ch_->tryPush(item)) {
      recycleAsyncWriterItem(item);
      return fail(std::string(kAsyncWriterFull));
    }
  } else {
    ch_->push(item);
  }
  return bytes.size();
}

// Runs once; later and concurrent callers get the stored result after the first call finishes.
Status AsyncState::close() {
  init();
  std::call_once(closeOnce_, [&] {
    closeBegan_.store(true, std::memory_order_release);
    {
      std::unique_lock lock(lifecycle_);
      closed_ = true;
      ch_->close();
    }
    // Blocks until the task has drained every queued item, however long a slow destination takes;
    // closeWatched runs this on its own thread for that reason.
    Status result = chClose_.get_future().get();
    Status closed = writer_->Close();
    // An error from closing the writer replaces the task's last write error.
    if (!closed) result = closed;
    closeErr_ = std::move(result);
  });
  return closeErr_;
}

// Returns success even when writes failed, and does nothing once closed.
Status AsyncState::flush() {
  init();
  std::shared_lock lock(lifecycle_);
  if (closed_) return {};
  // Markers are allocated separately, never pooled; the task deletes each one after firing it.
  auto* marker = new asyncWriterItem;  // NOLINT(cppcoreguidelines-owning-memory)
  auto done = std::make_shared<OneShot>();
  marker->done = done;
  ch_->push(marker);
  done->wait();
  return {};
}

bool AsyncState::flushUnlessStalled(std::chrono::nanoseconds timeout) {
  init();
  std::shared_lock lock(lifecycle_);
  if (closed_) return true;
  auto* marker = new asyncWriterItem;  // NOLINT(cppcoreguidelines-owning-memory)
  auto done = std::make_shared<OneShot>();
  marker->done = done;
  progressWatch watch(*this, timeout);
  // Placing: the queue may be full behind a slow destination.
  while (!ch_->pushUntil(marker, watch.nextFiring())) {
    if (watch.stalled()) {
      delete marker;  // NOLINT(cppcoreguidelines-owning-memory): never queued
      return false;
    }
  }
  // Waiting: the marker stays queued if we give up, and fires unobserved.
  while (!done->waitFor(watch.timeout())) {
    if (watch.stalled()) return false;
  }
  return true;
}

// Interrupt applies only when the wrapped writer also implements Interrupter; it makes a hanging
// write fail so the task can move on.
void AsyncState::abandon() {
  discard_.store(true, std::memory_order_release);
  if (auto* i = dynamic_cast<Interrupter*>(writer_.get())) i->Interrupt();
}

// Abandons at once when the flush failed. Otherwise it abandons at the first stalled period and
// gives up at the next, e.g. about 6 s with a 3 s timeout.
std::uint64_t AsyncState::closeWatched(std::chrono::nanoseconds timeout, bool flushed) {
  init();
  if (!flushed) abandon();
  auto completed = std::make_shared<OneShot>();
  // The close task holds the state, so it can finish after this call returns and after the
  // AsyncWriter is gone.
  std::thread([self = shared_from_this(), completed] {
    (void)self->close();
    completed->fire();
  }).detach();
  bool abandoned = !flushed;
  progressWatch watch(*this, timeout);
  while (!completed->waitFor(timeout)) {
    if (!watch.stalled()) continue;
    if (abandoned) break;  // give up; the close task finishes on its own
    abandon();
    abandoned = true;
  }
  return dropped();
}

}  // namespace detail

AsyncWriter::AsyncWriter(std::shared_ptr<EntryWriter> writer, std::size_t channelSize, bool discardOnFull)
    : state_(std::make_shared<detail::AsyncState>(std::move(writer), channelSize, discardOnFull)) {}

// A writer never used has no task to stop. Once close has begun, for example through retire, the
// destructor does not wait for it.
AsyncWriter::~AsyncWriter() {
  if (state_->started() && !state_->closeBegan()) (void)state_->close();
}

Result<std::size_t> AsyncWriter::WriteEntry(const Entry& entry) { return state_->offer(entry.level, entry.bytes); }
Result<std::size_t> AsyncWriter::Write(std::string_view bytes) { return state_->offer(Level::info, bytes); }
Status AsyncWriter::Close() { return state_->close(); }
Status AsyncWriter::Flush() { return state_->flush(); }
bool AsyncWriter::flushUnlessStalled(std::chrono::nanoseconds timeout) { return state_->flushUnlessStalled(timeout); }
std::uint64_t AsyncWriter::closeWatched(std::chrono::nanoseconds timeout, bool flushed) {
  return state_->closeWatched(timeout, flushed);
}
// The flush's outcome decides whether the close starts out already discarding.
std::uint64_t AsyncWriter::retire(std::chrono::nanoseconds timeout) {
  return closeWatched(timeout, flushUnlessStalled(timeout));
}
std::uint64_t AsyncWriter::dropped() const noexcept { return state_->dropped(); }

}  // namespace loglib
