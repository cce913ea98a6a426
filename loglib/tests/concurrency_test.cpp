// Many threads at once: nothing lost, order kept per producer, and
// reconfiguration while others log (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "logger_fixture.h"

namespace loglib {
namespace {

// Appends to a file descriptor it owns.
class FileSink final : public ByteWriter {
 public:
  // The file is truncated on open. When open fails, fd_ is -1 and every Write fails.
  explicit FileSink(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Result<std::size_t> Write(std::string_view b) override {
    // One write() call per line; a short write counts as an error and is not retried.
    if (::write(fd_, b.data(), b.size()) != static_cast<ssize_t>(b.size())) return fail("short write");
    return b.size();
  }

 private:
  int fd_;
};

std::filesystem::path tempDir() {
  // mkdtemp replaces the XXXXXX in tmpl in place and returns a pointer into tmpl, which becomes a
  // path before tmpl goes out of scope.
  std::string tmpl = (std::filesystem::temp_directory_path() / "loglib-XXXXXX").string();
  return ::mkdtemp(tmpl.data());
}

TEST(Concurrency, NothingLostAndEachProducerInOrder) {
  const auto dir = tempDir();
  const auto path = dir / "all.jsonl";
  constexpr int kThreads = 4;
  // 400000 lines in all go through a 5000-line queue, so producers keep waiting for room.
  constexpr int kEntries = 100000;
  {
    auto log = New("conc", {OptDestination(DstCustomWriterJSON), OptIOWriter(std::make_shared<FileSink>(path)),
                            OptBufferSize(5000)});
    ASSERT_TRUE(log);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Every line is written in full, with no drop option, so all of them must reach the file.
        for (int i = 0; i < kEntries; ++i) (*log)->Inf().Num("t", t).Num("i", i).Write();
      });
    }
    for (auto& th : threads) th.join();
    (*log)->Flush();
  }
  std::ifstream in(path);
  std::vector<int> next(kThreads, 0);
  std::string line;
  int total = 0;
  while (std::getline(in, line)) {
    // The parse relies on "i" following "t" directly in the JSON as the logger emits it.
    const auto tpos = line.find("\"t\":");
    const auto ipos = line.find(",\"i\":");
    ASSERT_NE(tpos, std::string::npos) << line;
    const int t = std::stoi(line.substr(tpos + 4));
    const int i = std::stoi(line.substr(ipos + 5));
    // Lines from different threads may interleave, but each thread's i must rise by exactly 1.
    ASSERT_EQ(i, next[t]) << "producer " << t << " out of order";
    next[t] = i + 1;
    ++total;
  }
  EXPECT_EQ(total, kThreads * kEntries);
  std::filesystem::remove_all(dir);
}

TEST(Concurrency, ReconfigureWhileOthersLog) {
  auto a = std::make_shared<testing::MemorySink>();
  auto b = std::make_shared<testing::MemorySink>();
  auto log = detail::newLogger("conc", {OptDestination(DstCustomWriterJSON), OptIOWriter(a), OptBufferSize(64)},
                               std::chrono::milliseconds(200));
  ASSERT_TRUE(log);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t) {
    producers.emplace_back([&] {
      while (!stop) {
        (*log)->Inf().Str("k", "v").Comment("n=%d", written.load()).Write();
        (*log)->Dbg().Str("filtered", "yes").Write();
        written.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    // Even rounds use sink b and debug, odd rounds sink a and info. Every third round switches the
    // destination to DstCustomWriter, and the other rounds use DstCustomWriterJSON.
    auto sink = i % 2 == 0 ? b : a;
    ASSERT_TRUE((*log)->Reconfigure({OptDestination(i % 3 == 0 ? DstCustomWriter : DstCustomWriterJSON),
                                     OptIOWriter(sink), OptSeverity(i % 2 == 0 ? SeverityDebug : SeverityInfo)}));
  }
  stop = true;
  for (auto& t : producers) t.join();
  (*log)->Flush();
  EXPECT_GT(written.load(), 0);
  // Both sinks are searched together, since each line lands in whichever sink was current when it
  // was written.
  EXPECT_EQ((a->text() + b->text()).find("droppedLines"), std::string::npos);
}

}  // namespace
}  // namespace loglib
