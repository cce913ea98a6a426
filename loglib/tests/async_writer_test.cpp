/*
 * Tests AsyncWriter, the queue and task between producers and a destination writer. The tests
 * cover: order kept per producer at several capacities, capacity 0 as a direct hand-off, Close run
 * once with its result repeated, refusal when the queue is full, and the stall-window behaviour of
 * retire and flushUnlessStalled against blocked, interruptible and slow destinations. They use
 * test destinations that can block, fail or record. A last test covers the 64 KiB limit of the
 * item pool.
 */
#include "loglib/async_writer.h"

#include <gtest/gtest.h>

#include <thread>

#include "item_pool.h"
#include "test_writers.h"

namespace loglib {
namespace {

using namespace std::chrono_literals;
using testing::InterruptibleWriter;
using testing::RecordingWriter;
using testing::SlowWriter;

// The no-progress window given to retire and flushUnlessStalled; the timing bounds below are
// multiples of it.
constexpr auto kStall = 100ms;

TEST(AsyncWriter, KeepsEachProducersOrder) {
  // 0 is the hand-off case, 1 makes every producer wait, and 64 lets them run ahead.
  for (std::size_t capacity : {0UL, 1UL, 64UL}) {
    auto dest = std::make_shared<RecordingWriter>();
    AsyncWriter w(dest, capacity);
    constexpr int kProducers = 4;
    constexpr int kLines = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&w, p] {
        // Each line carries its producer and its sequence number as "p:i", so the order can be
        // checked afterwards.
        for (int i = 0; i < kLines; ++i) (void)w.Write(std::to_string(p) + ":" + std::to_string(i));
      });
    }
    for (auto& t : producers) t.join();
    ASSERT_TRUE(w.Close());
    std::vector<int> next(kProducers, 0);
    // Lines of different producers may interleave freely, but each producer's numbers must appear
    // as 0, 1, 2, ... with no gaps.
    for (const std::string& line : dest->lines()) {
      const int p = std::stoi(line.substr(0, line.find(':')));
      const int i = std::stoi(line.substr(line.find(':') + 1));
      EXPECT_EQ(i, next[p]) << "capacity " << capacity;
      next[p] = i + 1;
    }
    // Every producer's last number was seen, so no line was lost.
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kLines);
  }
}

TEST(AsyncWriter, CapacityZeroIsAHandOff) {
  auto dest = std::make_shared<RecordingWriter>();
  dest->block();
  AsyncWriter w(dest, 0);
  ASSERT_TRUE(w.Write("first"));  // taken at once by the task, which blocks in the write
  ASSERT_TRUE(dest->waitEntered(1));
  std::atomic<bool> returned{false};
  std::thread second([&] {
    (void)w.Write("second");
    returned = true;
  });
  // The 50 ms wait is only a heuristic: if the second Write returned meanwhile, the line went to a
  // buffer, not to the blocked task.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "a hand-off returns only once the task has taken the line";
  dest->release();
  second.join();
  EXPECT_TRUE(returned);
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(dest->lines(), (std::vector<std::string>{"first", "second"}));
}

TEST(AsyncWriter, CloseOnceAndRefuseLaterLines) {
  auto dest = std::make_shared<RecordingWriter>();
  dest->failClose();
  AsyncWriter w(dest, 4);
  ASSERT_TRUE(w.Write("a"));
  const Status first = w.Close();
  // The second Close returns the stored error; closes() == 1 below shows the destination was not
  // closed again.
  const Status second = w.Close();
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_EQ(first.error().message(), "close failed");
  EXPECT_EQ(second.error().message(), "close failed");
  EXPECT_EQ(dest->closes(), 1);
  auto late = w.Write("late");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "loglib: async writer is closed");
  EXPECT_EQ(dest->lines(), std::vector<std::string>{"a"});
  // A closed writer counts as flushed, so a shutdown path that flushes after closing does not
  // report a stall.
  EXPECT_TRUE(w.flushUnlessStalled(kStall)) << "a closed writer counts as flushed";
}

TEST(AsyncWriter, NeverUsedWriterClosesItsDestination) {
  auto dest = std::make_shared<RecordingWriter>();
  AsyncWriter w(dest);
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(dest->closes(), 1);
}

TEST(AsyncWriter, CloseReportsOnlyTheLastWriteResult) {
  auto dest = std::make_shared<RecordingWriter>();
  AsyncWriter w(dest, 8);
  dest->failNextWrite();
  (void)w.Write("fails");
  // The Flush makes sure "fails" has been written before "succeeds" is queued, so the success is
  // the later result.
  ASSERT_TRUE(w.Flush());
  (void)w.Write("succeeds");
  EXPECT_TRUE(w.Close()) << "an earlier error is forgotten once a later write succeeds";

  auto dest2 = std::make_shared<RecordingWriter>();
  AsyncWriter w2(dest2, 8);
  (void)w2.Write("ok");
  ASSERT_TRUE(w2.Flush());
  dest2->failNextWrite();
  (void)w2.Write("fails");
  const Status s = w2.Close();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "write failed");
}

TEST(AsyncWriter, DiscardOnFullRefusesWithoutCountingDrops) {
  auto dest = std::make_shared<RecordingWriter>();
  dest->block();
  // Capacity 1: the first line sits in the blocked task, the second fills the single slot, and the
  // third is refused.
  AsyncWriter w(dest, 1, /*discardOnFull=*/true);
  ASSERT_TRUE(w.Write("taken by the task"));
  ASSERT_TRUE(dest->waitEntered(1));
  ASSERT_TRUE(w.Write("fills the queue"));
  auto refused = w.Write("no room");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "async writer is full");
  EXPECT_EQ(w.dropped(), 0U);
  dest->release();
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(dest->lines().size(), 2U);
}

TEST(AsyncWriter, RetireGivesUpOnADestinationThatNeverReturns) {
  auto dest = std::make_shared<RecordingWriter>();
  dest->block();
  auto w = std::make_unique<AsyncWriter>(dest, 16);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w->Write("line"));
  ASSERT_TRUE(dest->waitEntered(1));
  const auto start = std::chrono::steady_clock::now();
  // The returned count covers only lines dropped within the call; the queued ones are dropped
  // after it returns.
  const std::uint64_t dropped = w->retire(kStall);
  const auto took = std::chrono::steady_clock::now() - start;
  // One stall window in the flush, one in the watched close.
  EXPECT_GE(took, 2 * kStall);
  // The upper bound of six windows allows for scheduler slack.
  EXPECT_LT(took, 6 * kStall);
  // The blocked write still holds the task: nothing queued behind it has been
  // dropped yet.
  EXPECT_EQ(dropped, 0U);
  // When the destination finally returns, the backlog is dropped, not written.
  dest->release();
  // Polls for up to about 1 s (200 × 5 ms) until the four queued lines have been dropped by the
  // task.
  for (int i = 0; i < 200 && w->dropped() < 4; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(w->dropped(), 4U);
  EXPECT_EQ(dest->lines().size(), 1U);
  w.reset();  // the abandoned close finishes in the background
}

TEST(AsyncWriter, InterruptedDestinationLetsTheCloseFinish) {
  auto dest = std::make_shared<InterruptibleWriter>();
  dest->block();
  AsyncWriter w(dest, 16);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w.Write("line"));
  ASSERT_TRUE(dest->waitEntered(1));
  // The interrupt ends the blocked write within the call, so the four queued lines are counted
  // here; the interrupted line was not recorded either.
  const std::uint64_t dropped = w.retire(kStall);
  EXPECT_EQ(dropped, 4U) << "the four lines behind the interrupted one are dropped";
  EXPECT_TRUE(dest->lines().empty());
  EXPECT_EQ(dest->closes(), 1) << "the close finished within the call";
}

TEST(AsyncWriter, SlowButProgressingDestinationIsNeverAbandoned) {
  // Each write takes about 66 ms, under the 100 ms window, so progress shows in every window even
  // though six writes take about 400 ms in all.
  auto dest = std::make_shared<SlowWriter>(std::chrono::duration_cast<std::chrono::milliseconds>(kStall * 2 / 3));
  AsyncWriter w(dest, 16);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(w.Write("line"));
  EXPECT_EQ(w.retire(kStall), 0U);
  EXPECT_EQ(dest->written(), 6);
}

TEST(AsyncWriter, FlushUnlessStalledCoversLinesQueuedBefore) {
  auto dest = std::make_shared<RecordingWriter>();
  AsyncWriter w(dest, 16);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(w.Write(std::to_string(i)));
  EXPECT_TRUE(w.flushUnlessStalled(kStall));
  EXPECT_EQ(dest->lines().size(), 10U);

  dest->block();
  ASSERT_TRUE(w.Write("blocked"));
  // The blocked line makes no progress for a whole window, so the call reports false.
  EXPECT_FALSE(w.flushUnlessStalled(kStall)) << "no progress during a whole window";
  dest->release();
  EXPECT_TRUE(w.Close());
}

TEST(AsyncWriter, WriteEntryKeepsTheLevel) {
  auto dest = std::make_shared<RecordingWriter>();
  AsyncWriter w(dest, 4);
  ASSERT_TRUE(w.WriteEntry(Entry{Level::error, "e"}));
  ASSERT_TRUE(w.Write("i"));
  ASSERT_TRUE(w.Close());
  // A plain Write is recorded at the info level.
  EXPECT_EQ(dest->levels(), (std::vector<Level>{Level::error, Level::info}));
}

TEST(ItemPool, KeepsBuffersUpTo64KiB) {
  struct Case {
    std::size_t size;
    bool pooled;
  } cases[] = {{0, true}, {100, true}, {65536, true}, {65537, false}, {1 << 20, false}};
  for (const auto& c : cases) {
    detail::asyncWriterItem* item = detail::takeAsyncWriterItem();
    const std::string line(c.size, 'x');
    item->buf.assign(line.begin(), line.end());
    item->buf.shrink_to_fit();
    EXPECT_EQ(detail::recycleAsyncWriterItem(item), c.pooled) << c.size;
  }
}

}  // namespace
}  // namespace loglib
