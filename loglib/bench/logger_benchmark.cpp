// The producer's cost of an entry, allocations per entry, and the writer's
// throughput with four producers, each beside spdlog's asynchronous logger
// writing the same JSON line in the same run.
//
//   build/release/loglib/bench/loglib_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "loglib/logger.h"

// Counts every allocation of the process, for the allocs-per-entry figures.
namespace {
// The relaxed increment is enough because only totals read before and after a loop are compared.
std::atomic<std::uint64_t> gAllocations{0};
}
// Replaces the global allocator so that every allocation is counted. A zero-size request becomes 1
// byte because malloc(0) may return null, and a real failure throws bad_alloc as operator new
// must.
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;  // NOLINT(cppcoreguidelines-no-malloc)
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }               // NOLINT(cppcoreguidelines-no-malloc)
void operator delete(void* p, std::size_t) noexcept { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)

namespace {

// Used as the "dir" field value in every benchmark entry.
const std::string kDir = "/opt/Kelmora/ZARN";

std::filesystem::path benchDir() {
  // The temporary folder is created once, on first use, and main removes it after all the
  // benchmarks have run.
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "loglib-bench-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(tmpl.data()));
  }();
  return dir;
}

// Appends to a file it owns, writing each run of lines with one call, as a
// file destination does.
class FileSink final : public loglib::ByteWriter {
 public:
  // Truncates the file so that each benchmark starts from empty output.
  explicit FileSink(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() override {
    (void)endBatch();
    ::close(fd_);
  }
  // Collects lines and writes them once 64 KiB (65536 bytes) have built up, so a run of lines
  // costs few system calls.
  loglib::Result<std::size_t> Write(std::string_view b) override {
    pending_.append(b);
    if (pending_.size() >= 65536) (void)endBatch();
    return b.size();
  }
  // Writes whatever is pending in one call; the write's result is discarded and the buffer is
  // cleared either way.
  loglib::Status endBatch() override {
    if (!pending_.empty()) (void)!::write(fd_, pending_.data(), pending_.size());
    pending_.clear();
    return {};
  }

 private:
  int fd_;
  std::string pending_;
};

// The rolling file destination: 10 MiB files, ten kept, in a folder of
// its own.
std::shared_ptr<loglib::Logger> fileLogger(const std::string& name, loglib::Severity severity = loglib::SeverityTrace,
                                           std::vector<std::uint8_t> chainKey = {}) {
  // Each name gets its own log folder, holding at most ten files of 10 MiB each. A 5000-entry
  // buffer matches the spdlog queue size, and an empty chainKey gives unsigned lines. Any failure
  // to create the logger aborts the run.
  auto log = loglib::New(
      "zarn-setup-20260917-151525",
      {loglib::OptDestination(loglib::DstFile),
       loglib::OptFileOptions(
           {.LogDir = (benchDir() / name).string(), .MaxFilesToKeep = 10, .MaxSizeInBytes = 10 * 1024 * 1024}),
       loglib::OptBufferSize(5000), loglib::OptSeverity(severity), loglib::OptChainSecret(std::move(chainKey))});
  if (!log) std::abort();
  return *log;
}

// Raw JSON lines into one plain file (the caller's sink).
std::shared_ptr<loglib::Logger> sinkLogger(const std::string& name) {
  auto log = loglib::New("zarn-setup-20260917-151525",
                         {loglib::OptDestination(loglib::DstCustomWriterJSON),
                          loglib::OptIOWriter(std::make_shared<FileSink>((benchDir() / name).string())),
                          loglib::OptBufferSize(5000), loglib::OptSeverity(loglib::SeverityTrace)});
  if (!log) std::abort();
  return *log;
}

std::shared_ptr<spdlog::logger> spdlogFile(const std::string& name, bool rotating = false) {
  // The static initialiser runs once for the process, creating one spdlog worker thread with a
  // 5000-entry queue that every spdlog logger here shares.
  static bool pool = [] {
    spdlog::init_thread_pool(5000, 1);
    return true;
  }();
  (void)pool;
  spdlog::sink_ptr sink;
  if (rotating) {
    sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((benchDir() / name).string(), 10 * 1024 * 1024, 10);
  } else {
    sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((benchDir() / name).string(), true);
  }
  auto log =
      std::make_shared<spdlog::async_logger>(name, sink, spdlog::thread_pool(), spdlog::async_overflow_policy::block);
  // The pattern opens a JSON object with the time and level; each message supplies the remaining
  // fields and the closing brace.
  log->set_pattern(R"({"time":"%Y-%m-%d %H:%M:%S.%e","level":"%l",%v})");
  log->set_level(spdlog::level::trace);
  return log;
}

void installerEntry(loglib::Logger& log) {
  // Builds one info entry with a service, function, tag, string field and formatted comment,
  // matching the line spdlogEntry writes.
  log.Inf()
      .Svc("installer")
      .Fn("ensureFolderExists")
      .Tag("+entry")
      .Str("dir", kDir)
      .Comment("Creating directory %s", kDir)
      .Write();
}

void spdlogEntry(spdlog::logger& log) {
  log.info(R"("service":"{}","subsystem":"{}","fn":"{}","tag":"{}","dir":"{}","comment":"Creating directory {}")",
           "zarn-setup-20260917-151525", "installer", "ensureFolderExists", "+entry", kDir, kDir);
}

void BM_Producer_Loglib(benchmark::State& state) {
  auto log = fileLogger("producer-loglib.jsonl");
  // Ten thousand warm-up entries come before the counter is sampled, so allocs/entry reflects
  // steady state. The count covers every thread, including the writer thread.
  for (int i = 0; i < 10000; ++i) installerEntry(*log);  // warm the pools
  const std::uint64_t before = gAllocations.load();
  for (auto _ : state) installerEntry(*log);
  state.counters["allocs/entry"] =
      benchmark::Counter(static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations()));
  log->Flush();
}
BENCHMARK(BM_Producer_Loglib);

void BM_Producer_Spdlog(benchmark::State& state) {
  auto log = spdlogFile("producer-spdlog.jsonl");
  for (auto _ : state) spdlogEntry(*log);
  log->flush();
}
BENCHMARK(BM_Producer_Spdlog);

void BM_FilteredEntry_Loglib(benchmark::State& state) {
  auto log = fileLogger("filtered.jsonl", loglib::SeverityInfo);
  const std::uint64_t before = gAllocations.load();
  // The trace entry falls below the Info threshold, so this measures what a discarded entry costs
  // the producer.
  for (auto _ : state) {
    log->Trc().Svc("installer").Fn("f").Tag("+entry").Str("dir", kDir).Comment("Creating directory %s", kDir).Write();
  }
  state.counters["allocs/entry"] =
      benchmark::Counter(static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations()));
  log->Flush();
}
BENCHMARK(BM_FilteredEntry_Loglib);

void BM_FilteredEntry_Spdlog(benchmark::State& state) {
  auto log = spdlogFile("filtered-spdlog.jsonl");
  // Raising the level to info makes every trace call here a filtered one.
  log->set_level(spdlog::level::info);
  for (auto _ : state) log->trace("{}", kDir);
}
BENCHMARK(BM_FilteredEntry_Spdlog);

constexpr int kPerThread = 1000000;
constexpr int kProducers = 4;

// Four threads write kPerThread entries each; the time includes draining
// everything to the file.
template <typename Make, typename Write, typename Drain>
void fourProducers(benchmark::State& state, Make make, Write write, Drain drain) {
  // A new logger is made on every iteration. Joining the threads and then draining means the timed
  // span ends only once every line has been written out.
  for (auto _ : state) {
    auto log = make();
    std::vector<std::thread> threads;
    for (int t = 0; t < kProducers; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) write(*log);
      });
    }
    for (auto& th : threads) th.join();
    drain(*log);
  }
  // Each iteration writes 4 × 1,000,000 = 4,000,000 lines; kIsRate divides the total by the
  // elapsed time.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(kPerThread) * kProducers * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void spdlogDrain(spdlog::logger& l) {
  // spdlog's flush is queued like a line; wait until the queue is empty.
  while (spdlog::thread_pool()->queue_size() > 0) std::this_thread::yield();
  // The flush itself enters the queue like a line, so the second wait makes sure it has been
  // carried out.
  l.flush();
  while (spdlog::thread_pool()->queue_size() > 0) std::this_thread::yield();
}

// Destination 6 over one plain file.
void BM_FourProducers_Loglib(benchmark::State& state) {
  fourProducers(
      state, [] { return sinkLogger("four-loglib.jsonl"); }, [](loglib::Logger& l) { installerEntry(l); },
      [](loglib::Logger& l) { l.Flush(); });
}
// One iteration on real time, because the work runs on producer and writer threads rather than the
// benchmark thread.
BENCHMARK(BM_FourProducers_Loglib)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FourProducers_Spdlog(benchmark::State& state) {
  fourProducers(
      state, [] { return spdlogFile("four-spdlog.jsonl"); }, [](spdlog::logger& l) { spdlogEntry(l); }, spdlogDrain);
}
BENCHMARK(BM_FourProducers_Spdlog)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Destination 3 rotating at 10 MiB and keeping ten files, with retention
// running, beside spdlog's rotating file sink.
void BM_FourProducersRolling_Loglib(benchmark::State& state) {
  fourProducers(
      state, [] { return fileLogger("rolling-loglib"); }, [](loglib::Logger& l) { installerEntry(l); },
      [](loglib::Logger& l) { l.Flush(); });
  // The counter assumes 213 bytes per line, so one run counts 4,000,000 × 213 / 1e6 = 852 MB over
  // the run's time.
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(kPerThread) * kProducers * 213 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FourProducersRolling_Loglib)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FourProducersRolling_Spdlog(benchmark::State& state) {
  fourProducers(
      state, [] { return spdlogFile("rolling-spdlog.jsonl", true); }, [](spdlog::logger& l) { spdlogEntry(l); },
      spdlogDrain);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(kPerThread) * kProducers * 213 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FourProducersRolling_Spdlog)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Destination 3, signed and unsigned: what one HMAC per line costs in
// throughput (lines written to the rolling files per second).
void BM_FourProducersRolling_Signed(benchmark::State& state) {
  // A non-empty 32-byte chain key turns on the per-line HMAC; the run is otherwise the same as the
  // unsigned rolling one.
  fourProducers(
      state, [] { return fileLogger("rolling-signed", loglib::SeverityTrace, std::vector<std::uint8_t>(32, 7)); },
      [](loglib::Logger& l) { installerEntry(l); }, [](loglib::Logger& l) { l.Flush(); });
}
BENCHMARK(BM_FourProducersRolling_Signed)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after every benchmark has finished, removing all the log files and folders they created.
  std::filesystem::remove_all(benchDir());
  return 0;
}
