// A reader/writer lock that prefers a waiting writer: once a writer waits,
// new readers queue behind it, so a stream of readers cannot starve it.
// (std::shared_mutex on glibc prefers readers.)
#pragma once

#include <pthread.h>

#include <cstdlib>

namespace loglib::detail {

class WriterPreferringRwLock {
 public:
  WriterPreferringRwLock() noexcept {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    if (pthread_rwlock_init(&lock_, &attr) != 0) std::abort();
    pthread_rwlockattr_destroy(&attr);
  }
  WriterPreferringRwLock(const WriterPreferringRwLock&) = delete;
  WriterPreferringRwLock& operator=(const WriterPreferringRwLock&) = delete;
  ~WriterPreferringRwLock() { pthread_rwlock_destroy(&lock_); }

  // The Lockable and SharedLockable names, so std::unique_lock and
  // std::shared_lock work with it.
  void lock() noexcept { pthread_rwlock_wrlock(&lock_); }
  void unlock() noexcept { pthread_rwlock_unlock(&lock_); }
  void lock_shared() noexcept { pthread_rwlock_rdlock(&lock_); }
  void unlock_shared() noexcept { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

}  // namespace loglib::detail
