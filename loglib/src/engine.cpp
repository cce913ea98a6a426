/*
 * Builds each log line in a heap string taken from a per-thread cache. Engine::open applies the
 * level threshold and writes the opening time and level members; the caller then appends further
 * members. Engine::finish closes the object, passes it to the writer and recycles the buffer. A
 * buffer recycled on a thread other than the one that took it joins the recycling thread's cache.
 */
#include "engine.h"

#include <vector>

#include "item_pool.h"
#include "json_encoder.h"

namespace loglib::detail {

namespace {
constexpr std::size_t kCachedBuffers = 16;

struct BufferCache {
  std::vector<std::string*> free;
  BufferCache() { free.reserve(kCachedBuffers); }
  BufferCache(const BufferCache&) = delete;
  BufferCache& operator=(const BufferCache&) = delete;
  // Deleting the cached buffers here frees a thread's cache when its thread_local instance is
  // destroyed at thread exit.
  ~BufferCache() {
    for (std::string* b : free) delete b;  // NOLINT(cppcoreguidelines-owning-memory)
  }
};

BufferCache& cache() {
  thread_local BufferCache c;
  return c;
}
}  // namespace

std::string* takeLineBuffer() {
  BufferCache& c = cache();
  // An empty cache allocates a new buffer pre-sized to 512 bytes.
  if (c.free.empty()) {
    auto* b = new std::string;  // NOLINT(cppcoreguidelines-owning-memory)
    b->reserve(512);
    return b;
  }
  std::string* b = c.free.back();
  c.free.pop_back();
  return b;
}

void recycleLineBuffer(std::string* buf) noexcept {
  if (buf == nullptr) return;
  BufferCache& c = cache();
  // Buffers above kMaxPooledCapacity, and any buffer beyond the sixteen already cached, are freed,
  // which bounds the memory each thread keeps.
  if (buf->capacity() > kMaxPooledCapacity || c.free.size() >= kCachedBuffers) {
    delete buf;  // NOLINT(cppcoreguidelines-owning-memory)
    return;
  }
  buf->clear();
  c.free.push_back(buf);
}

std::string* Engine::open(Level level) const {
  // A null result means the entry is dropped; only a non-null buffer may go to finish.
  if (level < level_) return nullptr;
  std::string* b = takeLineBuffer();
  b->append(R"({"time":")");
  appendTimestamp(*b, clock_->now(), localTime_);
  b->append(R"(","level":")");
  b->append(levelName(level));
  b->push_back('"');
  return b;
}

void Engine::finish(std::string* buf, Level level) const {
  buf->append("}\n");
  // The engine ignores the result: write errors surface only as the
  // asynchronous writer's close result.
  (void)writer_->WriteEntry(Entry{level, *buf});
  // The buffer is cleared and may be handed out again as soon as WriteEntry returns.
  recycleLineBuffer(buf);
}

}  // namespace loglib::detail
