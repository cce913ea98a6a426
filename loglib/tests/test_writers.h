// Destinations for tests: a memory sink, a destination that blocks, one
// that can be interrupted, one that is slow.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loglib/writer.h"

namespace loglib::testing {

// The lines of `text` without their line feeds.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // An empty text gives no lines and a final line feed adds no empty line; "a\n\nb" gives "a", "",
  // "b", and "a\nb\n" stops when start reaches 4.
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// Collects everything written; thread-safe.
class MemorySink final : public ByteWriter {
 public:
  // Takes the lock so chunks written from several threads never mix inside one chunk; the full
  // size is always reported as written.
  Result<std::size_t> Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    text_.append(bytes);
    ++writes_;
    return bytes.size();
  }
  [[nodiscard]] std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  // Copies the text under the lock, then splits it without the lock.
  [[nodiscard]] std::vector<std::string> lines() const { return linesOf(text()); }

 private:
  mutable std::mutex mu_;
  std::string text_;
  int writes_ = 0;
};

// Records lines; optionally blocks each write until released, fails on
// demand, and counts closes.
class RecordingWriter : public EntryWriter {
 public:
  // The entry is counted and announced before the wait, so waitEntered sees a write that is still
  // held. An interrupted write records nothing; a write failed by failNextWrite is recorded but
  // reported as failed, and only once.
  Result<std::size_t> WriteEntry(const Entry& e) override {
    std::unique_lock lock(mu_);
    ++entered_;
    cv_.notify_all();
    // Either release or interrupt ends the wait.
    cv_.wait(lock, [&] { return !blocked_ || interrupted_; });
    if (interrupted_) return std::unexpected(Error("interrupted"));
    lines_.emplace_back(e.bytes);
    levels_.push_back(e.level);
    if (failNext_) {
      failNext_ = false;
      return std::unexpected(Error("write failed"));
    }
    return e.bytes.size();
  }
  // The close is counted even when it is made to fail.
  Status Close() override {
    std::lock_guard lock(mu_);
    ++closes_;
    if (closeError_) return std::unexpected(Error("close failed"));
    return {};
  }
  void block() {
    std::lock_guard lock(mu_);
    blocked_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      blocked_ = false;
    }
    // Notifies after unlocking so woken writers can take the lock at once.
    cv_.notify_all();
  }
  // interrupted_ is never cleared, so every later write fails at once as well.
  void interrupt() {
    {
      std::lock_guard lock(mu_);
      interrupted_ = true;
    }
    cv_.notify_all();
  }
  // Waits until `n` writes have begun.
  bool waitEntered(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return entered_ >= n; });
  }
  void failNextWrite() {
    std::lock_guard lock(mu_);
    failNext_ = true;
  }
  void failClose() {
    std::lock_guard lock(mu_);
    closeError_ = true;
  }
  [[nodiscard]] std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  [[nodiscard]] std::vector<Level> levels() const {
    std::lock_guard lock(mu_);
    return levels_;
  }
  [[nodiscard]] int closes() const {
    std::lock_guard lock(mu_);
    return closes_;
  }

 protected:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<Level> levels_;
  // Counts writes that began, including held, interrupted and failed ones.
  int entered_ = 0;
  int closes_ = 0;
  bool blocked_ = false;
  bool interrupted_ = false;
  bool failNext_ = false;
  bool closeError_ = false;
};

// A destination whose hanging write fails when interrupted.
class InterruptibleWriter final : public RecordingWriter, public Interrupter {
 public:
  // Lets an interrupt from the logger end a write held by block().
  void Interrupt() override { interrupt(); }
};

// Takes `delay` per line: slow, but makes progress.
class SlowWriter final : public EntryWriter {
 public:
  explicit SlowWriter(std::chrono::milliseconds delay) : delay_(delay) {}
  // Sleeps before counting, so written() counts only lines that have finished; the counter is
  // atomic because tests read it from another thread.
  Result<std::size_t> WriteEntry(const Entry& e) override {
    std::this_thread::sleep_for(delay_);
    written_.fetch_add(1);
    return e.bytes.size();
  }
  [[nodiscard]] int written() const { return written_.load(); }

 private:
  std::chrono::milliseconds delay_;
  std::atomic<int> written_{0};
};

}  // namespace loglib::testing
