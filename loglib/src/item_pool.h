// The process-wide pool of queue items shared by every AsyncWriter.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "loglib/severity.h"

namespace loglib::detail {

class OneShot;

// One queued element: a line (private copy of its bytes) or a flush marker
// (`done` present). Markers are made fresh and never pooled.
struct asyncWriterItem {
  Level level = Level::info;
  std::vector<char> buf;
  std::shared_ptr<OneShot> done;
};

// The largest buffer capacity an item may keep when it goes back to the
// pool, so that one huge line does not pin its memory.
inline constexpr std::size_t kMaxPooledCapacity = 65536;

// An item with an empty buffer: from the pool, or new when it is empty.
// Thread-safe.
[[nodiscard]] asyncWriterItem* takeAsyncWriterItem();

// Returns an item to the pool with its buffer emptied and its capacity kept,
// when that capacity is at most kMaxPooledCapacity; deletes it otherwise.
// Returns whether it was pooled. Thread-safe.
bool recycleAsyncWriterItem(asyncWriterItem* item) noexcept;

}  // namespace loglib::detail
