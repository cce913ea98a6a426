// A bounded FIFO of item pointers between many producers and one consumer.
// Capacity 0 is a true hand-off: a push returns only once the consumer has
// taken the item.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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
    if (size_ >= slots() || (capacity_ == 0 && consumerWaiting_ == 0)) return false;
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
    std::unique_lock lock(mu_);
    ++consumerWaiting_;
    items_.wait(lock, [&] { return size_ > 0 || closed_; });
    --consumerWaiting_;
    if (size_ == 0) return false;
    while (size_ > 0) {
      out.push_back(ring_[head_]);
      head_ = (head_ + 1) % ring_.size();
      --size_;
      ++popped_;
    }
    room_.notify_all();
    return true;
  }

  // No more pushes follow; the consumer drains what is queued, then ends.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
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
  std::vector<T> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  std::uint64_t pushed_ = 0;
  std::uint64_t popped_ = 0;
  int consumerWaiting_ = 0;
  bool closed_ = false;
};

}  // namespace loglib::detail
