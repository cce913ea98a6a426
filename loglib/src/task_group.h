// Background tasks a writer starts (cleanup passes, compressions), counted
// so that closing the writer can wait for them within a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace loglib::detail {

class TaskGroup : public std::enable_shared_from_this<TaskGroup> {
 public:
  // Runs `task` on a thread of its own. The group outlives its tasks.
  void start(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      ++running_;
    }
    std::thread([self = shared_from_this(), task = std::move(task)] {
      task();
      std::lock_guard lock(self->mu_);
      if (--self->running_ == 0) self->idle_.notify_all();
    }).detach();
  }

  // Waits until no task runs, at most `limit`; true when all have ended.
  bool waitIdle(std::chrono::nanoseconds limit) {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, limit, [&] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace loglib::detail
