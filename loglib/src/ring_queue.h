// A bounded multi-producer, single-consumer FIFO of item pointers, lock-free
// on its fast paths: producers claim a slot with one compare-and-swap, and
// nobody takes a lock unless the queue is full or the consumer sleeps.
// (A bounded queue with per-slot sequence numbers, after D. Vyukov.)
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace loglib::detail {

template <typename T>
class RingQueue {
 public:
  // `capacity` must be at least 2.
  explicit RingQueue(std::size_t capacity) : capacity_(capacity), cells_(new Cell[capacity]) {
    for (std::size_t i = 0; i < capacity_; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
  }

  // Queues without waiting; false when full.
  bool tryPush(T item) {
    if (!tryEnqueue(item)) return false;
    wakeConsumer();
    return true;
  }

  void push(T item) { (void)pushUntil(item, std::chrono::steady_clock::time_point::max()); }

  // Waits for room until `deadline`; false (item not queued) on time-out.
  bool pushUntil(T item, std::chrono::steady_clock::time_point deadline) {
    if (tryPush(item)) return true;
    std::unique_lock lock(mu_);
    waitingProducers_.fetch_add(1, std::memory_order_seq_cst);
    bool queued = false;
    while (!(queued = tryEnqueue(item))) {
      if (deadline == std::chrono::steady_clock::time_point::max()) {
        room_.wait(lock);
      } else if (room_.wait_until(lock, deadline) == std::cv_status::timeout) {
        queued = tryEnqueue(item);
        break;
      }
    }
    waitingProducers_.fetch_sub(1, std::memory_order_seq_cst);
    lock.unlock();
    if (queued) wakeConsumer();
    return queued;
  }

  // Moves every ready item into `out` in order; waits while there is none
  // and the queue is open. False once the queue is closed and drained.
  bool popAll(std::vector<T>& out) {
    for (int spin = 0;; ++spin) {
      if (drain(out)) return true;
      if (closed_.load(std::memory_order_acquire)) return drain(out);
      if (spin < kSpins) {
        pause();
        continue;
      }
      std::unique_lock lock(mu_);
      sleeping_.store(true, std::memory_order_seq_cst);
      // Look once more after announcing the sleep: a producer that queued
      // before it saw no sleeper and will not wake us.
      if (ready() || closed_.load(std::memory_order_acquire)) {
        sleeping_.store(false, std::memory_order_relaxed);
        continue;
      }
      items_.wait(lock, [&] { return ready() || closed_.load(std::memory_order_acquire); });
      sleeping_.store(false, std::memory_order_relaxed);
      spin = 0;
    }
  }

  void close() {
    {
      std::lock_guard lock(mu_);
      closed_.store(true, std::memory_order_release);
    }
    items_.notify_all();
  }

 private:
  struct Cell {
    std::atomic<std::size_t> seq{0};
    T data{};
  };
  static constexpr int kSpins = 200;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  bool tryEnqueue(T item) {
    std::size_t pos = enqueuePos_.load(std::memory_order_relaxed);
    while (true) {
      Cell& cell = cells_[pos % capacity_];
      const std::size_t seq = cell.seq.load(std::memory_order_acquire);
      const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
      if (diff == 0) {
        if (enqueuePos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.data = item;
          cell.seq.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;  // full
      } else {
        pos = enqueuePos_.load(std::memory_order_relaxed);
      }
    }
  }

  // The next cell holds a published item.
  bool ready() const {
    const Cell& cell = cells_[dequeuePos_ % capacity_];
    return cell.seq.load(std::memory_order_acquire) == dequeuePos_ + 1;
  }

  bool drain(std::vector<T>& out) {
    std::size_t n = 0;
    while (ready()) {
      Cell& cell = cells_[dequeuePos_ % capacity_];
      out.push_back(cell.data);
      cell.seq.store(dequeuePos_ + capacity_, std::memory_order_release);
      ++dequeuePos_;
      ++n;
    }
    if (n > 0 && waitingProducers_.load(std::memory_order_seq_cst) > 0) {
      std::lock_guard lock(mu_);
      room_.notify_all();
    }
    return n > 0;
  }

  void wakeConsumer() {
    if (!sleeping_.load(std::memory_order_seq_cst)) return;
    std::lock_guard lock(mu_);
    items_.notify_one();
  }

  const std::size_t capacity_;
  std::unique_ptr<Cell[]> cells_;
  alignas(64) std::atomic<std::size_t> enqueuePos_{0};
  alignas(64) std::size_t dequeuePos_ = 0;  // the consumer's alone
  alignas(64) std::atomic<bool> sleeping_{false};
  std::atomic<int> waitingProducers_{0};
  std::atomic<bool> closed_{false};
  std::mutex mu_;
  std::condition_variable items_;
  std::condition_variable room_;
};

}  // namespace loglib::detail
