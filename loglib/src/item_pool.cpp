#include "item_pool.h"

#include <mutex>

namespace loglib::detail {

namespace {

// Items flow one way, from producers (take) to writer tasks (recycle), so a
// plain per-thread cache would only fill up on one side. Each thread keeps a
// small cache and moves items to and from the shared list in batches, which
// takes the shared lock once per batch instead of once per line.
constexpr std::size_t kBatch = 32;
constexpr std::size_t kLocalMax = 2 * kBatch;

struct SharedList {
  std::mutex mu;
  std::vector<asyncWriterItem*> items;
};

SharedList& shared() {
  // Never destroyed: writer tasks may still recycle items during exit.
  static auto* list = new SharedList;  // NOLINT(cppcoreguidelines-owning-memory)
  return *list;
}

struct LocalCache {
  std::vector<asyncWriterItem*> items;
  LocalCache() { items.reserve(kLocalMax); }
  LocalCache(const LocalCache&) = delete;
  LocalCache& operator=(const LocalCache&) = delete;
  ~LocalCache() {
    SharedList& s = shared();
    std::lock_guard lock(s.mu);
    s.items.insert(s.items.end(), items.begin(), items.end());
  }
};

LocalCache& local() {
  thread_local LocalCache cache;
  return cache;
}

}  // namespace

asyncWriterItem* takeAsyncWriterItem() {
  LocalCache& c = local();
  if (c.items.empty()) {
    SharedList& s = shared();
    std::lock_guard lock(s.mu);
    const std::size_t n = std::min(kBatch, s.items.size());
    c.items.insert(c.items.end(), s.items.end() - static_cast<std::ptrdiff_t>(n), s.items.end());
    s.items.resize(s.items.size() - n);
  }
  if (c.items.empty()) return new asyncWriterItem;  // NOLINT(cppcoreguidelines-owning-memory)
  asyncWriterItem* item = c.items.back();
  c.items.pop_back();
  return item;
}

bool recycleAsyncWriterItem(asyncWriterItem* item) noexcept {
  if (item == nullptr) return false;
  if (item->done || item->buf.capacity() > kMaxPooledCapacity) {
    delete item;  // NOLINT(cppcoreguidelines-owning-memory)
    return false;
  }
  item->buf.clear();
  item->level = Level::info;
  LocalCache& c = local();
  c.items.push_back(item);  // never beyond kLocalMax: reserved, no allocation
  if (c.items.size() >= kLocalMax) {
    SharedList& s = shared();
    std::lock_guard lock(s.mu);
    s.items.insert(s.items.end(), c.items.end() - static_cast<std::ptrdiff_t>(kBatch), c.items.end());
    c.items.resize(c.items.size() - kBatch);
  }
  return true;
}

}  // namespace loglib::detail
