// A bounded FIFO of item pointers between many producers and one consumer.
// Capacity 0 is a true hand-off: a push returns only once the consumer has
// taken the item.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace loglib::detail {

template <typename T>
class BlockingQueue {
 public:
  explicit BlockingQueue(std::size_t capacity) : capacity_(capacity), ring_(capacity == 0 ? 1 : capacity) {}

  // Waits for room (or, with capacity 0, until the consumer took the item).
  // The queue must not be closed.
  void push(T item) { (void)pushUntil(item, std::chrono::steady_clock::time_point::max()); }

  // As push, giving up at `deadline`. On false the item was not queued and
  // still belongs to the caller.
  bool pushUntil(T item, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    if (!waitUntil(lock, room_, deadline, [&] { return size_ < slots(); })) return false;
    put(item);
    if (capacity_ != 0) return true;
    const std::uint64_t mine = pushed_;
    if (waitUntil(lock, room_, deadline, [&] { return popped_ >= mine; })) return true;
    // Not taken in time: take it back, as if it had never been offered.
    size_ = 0;
    --pushed_;
    room_.notify_all();
    return false;
  }

  // Queues the item only when that needs no waiting: room in the queue, or
  // with capacity 0 a consumer already waiting for it.
  bool tryPush(T item) {
    std::unique_lock lock(mu_);
    if (size_ >= slots() || (capacity_ == 0 && consumerWaiting_.load(std::memory_order_acquire) == 0)) return false;
    put(item);
    if (capacity_ == 0) {
      const std::uint64_t mine = pushed_;
      room_.wait(lock, [&] { return popped_ >= mine; });
    }
    return true;
  }

  // Moves every queued item into `out` (in order); waits while the queue is
  // empty and open. Returns false once the queue is closed and empty.
  bool popAll(std::vector<T>& out) {
    consumerWaiting_.fetch_add(1, std::memory_order_acq_rel);
    // Look again for a short while before sleeping: a producer that finds
    // the consumer awake needs no system call to wake it, which is most of
    // the cost of a line when the consumer keeps up.
    for (int spin = 0;
         spin < kSpins && size_.load(std::memory_order_acquire) == 0 && !closed_.load(std::memory_order_acquire);
         ++spin) {
      std::this_thread::yield();
    }
    std::unique_lock lock(mu_);
    items_.wait(lock,
                [&] { return size_.load(std::memory_order_relaxed) > 0 || closed_.load(std::memory_order_relaxed); });
    consumerWaiting_.fetch_sub(1, std::memory_order_acq_rel);
    const std::size_t n = size_.load(std::memory_order_relaxed);
    if (n == 0) return false;
    for (std::size_t k = 0; k < n; ++k) {
      out.push_back(ring_[head_]);
      head_ = (head_ + 1) % ring_.size();
    }
    size_.store(0, std::memory_order_release);
    popped_ += n;
    room_.notify_all();
    return true;
  }

  // No more pushes follow; the consumer drains what is queued, then ends.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_.store(true, std::memory_order_release);
    }
    items_.notify_all();
  }

 private:
  [[nodiscard]] std::size_t slots() const { return ring_.size(); }

  void put(T item) {
    ring_[(head_ + size_) % ring_.size()] = item;
    ++size_;
    ++pushed_;
    items_.notify_one();
  }

  template <typename Pred>
  static bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                        std::chrono::steady_clock::time_point deadline, Pred pred) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      cv.wait(lock, pred);
      return true;
    }
    return cv.wait_until(lock, deadline, pred);
  }

  const std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable items_;  // the consumer waits here
  std::condition_variable room_;   // producers wait here: for room, or for their item to be taken
  static constexpr int kSpins = 100;

  std::vector<T> ring_;
  std::size_t head_ = 0;
  // Changed under mu_; read without it by the consumer's short look.
  std::atomic<std::size_t> size_{0};
  std::uint64_t pushed_ = 0;
  std::uint64_t popped_ = 0;
  std::atomic<int> consumerWaiting_{0};  // in popAll, looking or sleeping
  std::atomic<bool> closed_{false};
};

}  // namespace loglib::detail
