// Destination 3 and 7 on real files, with a manual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <thread>

#include "file_cleaner.h"
#include "logger_core.h"
#include "loglib/logger.h"
#include "manual_clock.h"
#include "rolling_file_writer.h"
#include "temp_dir.h"

namespace loglib {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ManualClock;
using testing::readFile;
using testing::TempDir;
using testing::utc;

class RollingFiles : public ::testing::Test {
 protected:
  // Builds a file-destination logger at trace severity that reads its time from the fixture's
  // manual clock. An empty LogDir defaults to <tempdir>/logs, and extra options are appended after
  // these defaults.
  std::shared_ptr<Logger> make(FileOptions fo, std::vector<LoggerOption> extra = {},
                               std::string_view name = "zarn-setup-20250102-150405") {
    if (fo.LogDir.empty()) fo.LogDir = (dir_.path() / "logs").string();
    std::vector<LoggerOption> opts = {OptDestination(DstFile), OptSeverity(SeverityTrace), OptFileOptions(fo),
                                      OptClock(clock_)};
    opts.insert(opts.end(), extra.begin(), extra.end());
    auto log = detail::newLogger(name, opts, 200ms);
    // A failed construction is recorded here with its error message, and the caller then gets
    // nullptr.
    EXPECT_TRUE(log) << (log ? "" : log.error().message());
    return log ? *log : nullptr;
  }
  fs::path logs() const { return dir_.path() / "logs"; }
  std::vector<std::string> files() const { return dir_.names("logs"); }
  // Writes one info entry with fields i and pad; the pad characters lengthen the line, so a size
  // limit is crossed after a known number of lines.
  static void line(Logger& log, int i, std::size_t pad = 0) {
    log.Inf().Num("i", i).Str("pad", std::string(pad, 'x')).Write();
  }

  TempDir dir_;
  // Every test starts at 2025-01-02 15:04:05 UTC, so the time-stamped file names the writer builds
  // from the clock are known in advance.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(utc(2025, 1, 2, 15, 4, 5));
};

TEST_F(RollingFiles, FirstLineCreatesTheTimeStampedFileBehindTheLink) {
  auto log = make({.MaxFilesToKeep = 10, .MaxSizeInBytes = 10485760});
  EXPECT_FALSE(fs::exists(logs() / "zarn-setup-20250102-150405.jsonl")) << "nothing is opened before the first line";
  line(*log, 1);
  log->Flush();
  const fs::path link = logs() / "zarn-setup-20250102-150405.jsonl";
  ASSERT_TRUE(fs::is_symlink(link));
  // The link target is relative: the link's name with the clock's time, as YYYY-MM-DDTHH-MM-SS,
  // inserted before .jsonl.
  EXPECT_EQ(fs::read_symlink(link), "zarn-setup-20250102-150405.2025-01-02T15-04-05.jsonl");
  const std::string content = readFile(link);
  // The time field comes first and carries the clock's time with milliseconds; 34 is exactly the
  // length of the quoted prefix.
  EXPECT_EQ(content.substr(0, 34), R"({"time":"2025-01-02 15:04:05.000",)");
  EXPECT_EQ(testing::countLines(content), 1U);
  struct stat st {};
  ASSERT_EQ(::stat(link.c_str(), &st), 0);
  // The umask can only be read by setting it, so the test sets 0 and at once restores the old
  // mask. With umask 022 the expected mode stays 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644U & ~mask);
}

// With a 200-byte limit the padded lines pass it every couple of lines, but the clock never moves,
// so each rotation would choose the same time-stamped name; the writer keeps appending to that
// file, leaving one file with all ten lines.
TEST_F(RollingFiles, RotationsWithinOneSecondContinueInTheSameFile) {
  auto log = make({.MaxFilesToKeep = 10, .MaxSizeInBytes = 200});
  for (int i = 0; i < 10; ++i) line(*log, i, 100);
  log->Flush();
  EXPECT_EQ(files().size(), 2U) << "one time-stamped file and the link";
  EXPECT_EQ(testing::countLines(readFile(logs() / "zarn-setup-20250102-150405.jsonl")), 10U);
}

// The clock stands one second before midnight for the first line, then jumps to the next day while
// eight threads write 50 lines each. Exactly one rotation is expected: the old day's file keeps
// its single line and the new day's file gets all 400.
TEST_F(RollingFiles, DailyRotationOnceForManyThreadsAtMidnight) {
  clock_->set(utc(2025, 1, 2, 23, 59, 59));
  auto log = make({.MaxFilesToKeep = 10, .RotateDaily = true}, {OptBufferSize(100)});
  line(*log, 0);
  // Let the line reach its file before the day changes.
  const fs::path first = logs() / "zarn-setup-20250102-150405.2025-01-02T23-59-59.jsonl";
  // Polls at most 500 times, 2ms apart (about a second); if the line never arrives the test goes
  // on, and the line counts below report it.
  for (int i = 0; i < 500 && (!fs::exists(first) || fs::file_size(first) == 0); ++i) std::this_thread::sleep_for(2ms);
  clock_->set(utc(2025, 1, 3, 0, 0, 1));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) line(*log, i);
    });
  }
  for (auto& t : threads) t.join();
  log->Flush();
  const auto names = files();
  ASSERT_EQ(names.size(), 3U) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0], "zarn-setup-20250102-150405.2025-01-02T23-59-59.jsonl");
  EXPECT_EQ(names[1], "zarn-setup-20250102-150405.2025-01-03T00-00-01.jsonl");
  EXPECT_EQ(testing::countLines(readFile(logs() / names[0])), 1U);
  EXPECT_EQ(testing::countLines(readFile(logs() / names[1])), 400U);
}

// Reconfigure moves the output to logs2 while an entry taken beforehand is still open. After the
// day change, logs2 is expected to hold only the first day's file, the new day's file and the
// link, so the early entry adds no file and causes no rotation.
TEST_F(RollingFiles, EntryOpenedBeforeAReconfigurationNeverRotatesTheNewWriter) {
  auto log = make({.MaxFilesToKeep = 10, .RotateDaily = true});
  LogEntry early = log->Inf();
  const std::string dir2 = (dir_.path() / "logs2").string();
  ASSERT_TRUE(log->Reconfigure({OptFileOptions({.LogDir = dir2, .MaxFilesToKeep = 10, .RotateDaily = true})}));
  line(*log, 1);
  const fs::path first = dir_.path() / "logs2" / "zarn-setup-20250102-150405.2025-01-02T15-04-05.jsonl";
  for (int i = 0; i < 500 && (!fs::exists(first) || fs::file_size(first) == 0); ++i) std::this_thread::sleep_for(2ms);
  clock_->set(utc(2025, 1, 3, 9, 0, 0));
  early.Write();  // its writer is retired: no rotation, and the line is lost
  line(*log, 2);  // the first entry of the new day rotates the current writer
  log->Flush();
  EXPECT_EQ(dir_.names("logs2").size(), 3U) << ::testing::PrintToString(dir_.names("logs2"));
}

// A symlink at the exact name the first file will get points outside the log directory; writing
// the first line must leave the target's content unchanged.
TEST_F(RollingFiles, PlantedSymlinkIsNeverWrittenThrough) {
  fs::create_directories(logs());
  const fs::path target = dir_.path() / "victim";
  testing::writeFile(target, "precious\n");
  fs::create_symlink(target, logs() / "zarn-setup-20250102-150405.2025-01-02T15-04-05.jsonl");
  auto log = make({.MaxFilesToKeep = 10});
  line(*log, 1);
  log->Flush();
  EXPECT_EQ(readFile(target), "precious\n");
}

// A regular file already at the link path is expected to end up as a symlink after the first line.
TEST_F(RollingFiles, AFileAtTheLinkPathIsReplacedByTheLink) {
  fs::create_directories(logs());
  testing::writeFile(logs() / "zarn-setup-20250102-150405.jsonl", "old");
  auto log = make({.MaxFilesToKeep = 10});
  line(*log, 1);
  log->Flush();
  EXPECT_TRUE(fs::is_symlink(logs() / "zarn-setup-20250102-150405.jsonl"));
}

// A regular file inside the requested path makes directory creation fail. The error message must
// start with the "loglib: create log directory <dir>: " prefix (rfind at position 0 tests the
// prefix), match ENOTDIR through is(), and keep a non-null cause.
TEST_F(RollingFiles, DirectoryThatCannotBeCreatedFailsTheConfiguration) {
  testing::writeFile(dir_.path() / "plain", "x");
  const std::string bad = (dir_.path() / "plain" / "sub").string();
  auto log = New("x", {OptDestination(DstFile), OptFileOptions({.LogDir = bad})});
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().message().rfind("loglib: create log directory " + bad + ": ", 0), 0U) << log.error().message();
  EXPECT_TRUE(log.error().is(ENOTDIR));
  ASSERT_NE(log.error().cause(), nullptr);
}

// The logger creates both a and b; DirMode is checked on b, and FileMode on the file the link
// points to.
TEST_F(RollingFiles, FolderAndFileModes) {
  auto log =
      make({.LogDir = (dir_.path() / "a" / "b").string(), .MaxFilesToKeep = 1, .FileMode = 0600, .DirMode = 0700});
  line(*log, 1);
  log->Flush();
  struct stat st {};
  ASSERT_EQ(::stat((dir_.path() / "a" / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  // stat follows the link, so this reads the mode of the time-stamped file.
  ASSERT_EQ(::stat((dir_.path() / "a" / "b" / "zarn-setup-20250102-150405.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
}

// The rolling writer on its own, written from the test's thread, so that
// each line lands at the clock's time.
class RollingWriter : public RollingFiles {
 protected:
  // Builds a RollingFileWriter directly on <tempdir>/logs with the link app.jsonl. It takes the
  // given size limit, file mode and the fixture clock. logDir is filled in here, so callers give
  // only the retention count and the gzip flag.
  std::unique_ptr<detail::RollingFileWriter> writer(std::int64_t maxSize, detail::RetentionSettings settings,
                                                    mode_t mode = 0644) {
    fs::create_directories(logs());
    settings.logDir = logs().string();
    detail::RollingOptions o;
    o.linkPath = (logs() / "app.jsonl").string();
    o.fileMode = mode;
    o.maxSize = maxSize;
    o.clock = clock_;
    o.listingLock = &detail::compressionLock();
    // Captures the settings by value and the clock by shared pointer, so a pass that runs after
    // writer() returns still has both. The pass uses the clock's time when it runs, not when the
    // writer was built. The int64 argument is ignored.
    o.retention = [settings, clock = clock_](const std::string& link, std::int64_t,
                                             const std::vector<detail::FileInfo>& candidates,
                                             detail::TaskGroup& tasks) {
      detail::fileCleaner(link, candidates, settings, clock->now(), tasks);
    };
    return std::make_unique<detail::RollingFileWriter>(o);
  }
  // One line per second.
  static void lines(detail::RollingFileWriter& w, ManualClock& clock, int n, int first = 0) {
    for (int i = first; i < first + n; ++i) {
      ASSERT_TRUE(w.Write("{\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(100, 'x') + "\"}\n"));
      ASSERT_TRUE(w.endBatch());
      clock.advance(1s);
    }
  }
};

TEST_F(RollingWriter, SizeRotationAfterTheLineThatPassesTheLimit) {
  auto w = writer(500, {.maxFilesToKeep = 10});
  lines(*w, *clock_, 7);  // 116 bytes a line: the fifth passes 500
  ASSERT_TRUE(w->Close());
  EXPECT_EQ(files(),
            (std::vector<std::string>{"app.2025-01-02T15-04-05.jsonl", "app.2025-01-02T15-04-09.jsonl", "app.jsonl"}));
  const std::string first = readFile(logs() / "app.2025-01-02T15-04-05.jsonl");
  EXPECT_EQ(testing::countLines(first), 5U);
  EXPECT_GT(first.size(), 500U);
  EXPECT_EQ(readFile(logs() / "app.2025-01-02T15-04-09.jsonl").substr(0, 7), "{\"i\":5,");
  EXPECT_EQ(fs::read_symlink(logs() / "app.jsonl"), "app.2025-01-02T15-04-09.jsonl");
}

TEST_F(RollingWriter, CompressionReplacesFinishedFilesKeepingTheirMode) {
  // Four lines that each pass the limit, from a writer that compresses
  // nothing; then one pass of a compressing writer over what it left.
  auto plain = writer(100, {.maxFilesToKeep = 10}, 0640);
  lines(*plain, *clock_, 4);
  ASSERT_TRUE(plain->Close());
  // Runs at the same 0640 mode, so the check below shows that compression keeps the mode the files
  // already had.
  auto w = writer(0, {.maxFilesToKeep = 10, .gzipOnRotation = true}, 0640);
  // Setting the clock back to 15:04:08 makes the reopened name equal to the empty current file
  // left by the first writer, instead of a new one.
  clock_->set(utc(2025, 1, 2, 15, 4, 8));  // reopens the empty current file
  ASSERT_TRUE(w->Write(""));
  ASSERT_TRUE(w->Close());  // waits for the compression tasks
  // Every line passes the limit. The first rotation falls in the second the
  // first file was opened, so that file takes two lines; the current file
  // is empty.
  EXPECT_EQ(files(), (std::vector<std::string>{"app.2025-01-02T15-04-05.jsonl.gz", "app.2025-01-02T15-04-06.jsonl.gz",
                                               "app.2025-01-02T15-04-07.jsonl.gz", "app.2025-01-02T15-04-08.jsonl",
                                               "app.jsonl"}));
  // The i of the first line in each .gz file, in the order files() lists them.
  const int firstLine[] = {0, 2, 3};
  int k = 0;
  for (const auto& n : files()) {
    if (!n.ends_with(".gz")) continue;
    struct stat st {};
    ASSERT_EQ(::stat((logs() / n).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640U);
    // zlib reads it back; gzip(1) agrees it is sound.
    gzFile f = gzopen((logs() / n).c_str(), "rb");
    // One byte is kept free so the zeroed buffer stays terminated for std::string(buf); a first
    // line fits in the rest.
    char buf[512] = {};
    ASSERT_GT(gzread(f, buf, sizeof buf - 1), 0);
    gzclose(f);
    EXPECT_EQ(std::string(buf).rfind("{\"i\":" + std::to_string(firstLine[k++]) + ",", 0), 0U) << buf;
    // gzip -t runs once, on the first archive only, through the shell; it needs gzip on PATH and
    // returns 0 for a sound archive.
    if (k == 1) {
      EXPECT_EQ(std::system(("gzip -t " + (logs() / n).string()).c_str()), 0);
    }
  }
}

TEST_F(RollingWriter, RetentionKeepsTheCountPlusTheCurrentFile) {
  // Eight finished files, left by a writer that kept everything; then one
  // pass, when a writer keeping two opens its first file.
  auto all = writer(100, {.maxFilesToKeep = 100});
  lines(*all, *clock_, 8);
  ASSERT_TRUE(all->Close());
  clock_->advance(10s);
  auto two = writer(0, {.maxFilesToKeep = 2});
  lines(*two, *clock_, 1, 8);
  ASSERT_TRUE(two->Close());
  EXPECT_EQ(files(), (std::vector<std::string>{"app.2025-01-02T15-04-11.jsonl", "app.2025-01-02T15-04-12.jsonl",
                                               "app.2025-01-02T15-04-23.jsonl", "app.jsonl"}));
}

// Every line rotates, so cleanup passes overlap the writing and each other,
// and compressions run while later passes list and delete. The last pass
// still sees every file and the count rule holds exactly, plain or
// compressed.
TEST_F(RollingWriter, RetentionHoldsWhilePassesOverlapRotations) {
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "compressing" : "plain");
    // Each round starts from an empty directory and the original time, so both rounds expect the
    // same names.
    fs::remove_all(logs());
    clock_->set(utc(2025, 1, 2, 15, 4, 5));
    auto w = writer(100, {.maxFilesToKeep = 2, .gzipOnRotation = gzip});
    lines(*w, *clock_, 8);
    ASSERT_TRUE(w->Close());  // waits for the passes and compressions
    const std::string ext = gzip ? ".jsonl.gz" : ".jsonl";
    // Files 05 to 11 are finished and 12 is current. The two newest finished ones, 10 and 11,
    // survive, compressed in the second round, while the current file stays plain.
    EXPECT_EQ(files(), (std::vector<std::string>{"app.2025-01-02T15-04-10" + ext, "app.2025-01-02T15-04-11" + ext,
                                                 "app.2025-01-02T15-04-12.jsonl", "app.jsonl"}));
  }
}

// The second line comes at 15:04:06, after Close, so it opens a file of its own under the new
// second's name, and the link moves to it.
TEST_F(RollingWriter, AClosedWriterOpensAgainOnTheNextLine) {
  auto w = writer(0, {.maxFilesToKeep = 10});
  lines(*w, *clock_, 1);
  ASSERT_TRUE(w->Close());
  lines(*w, *clock_, 1, 1);
  ASSERT_TRUE(w->Close());
  EXPECT_EQ(files(),
            (std::vector<std::string>{"app.2025-01-02T15-04-05.jsonl", "app.2025-01-02T15-04-06.jsonl", "app.jsonl"}));
}

// Root only. The SUDO variables are removed right after make, yet the link and its file must still
// belong to the given ids. This shows they are read while the logger is configured.
TEST_F(RollingFiles, RunUnderSudoGivesTheFilesToTheInvokingUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  ::setenv("SUDO_UID", "4321", 1);  // NOLINT(concurrency-mt-unsafe): before any logging thread
  ::setenv("SUDO_GID", "8765", 1);  // NOLINT(concurrency-mt-unsafe)
  auto log = make({.MaxFilesToKeep = 10});
  ::unsetenv("SUDO_UID");  // NOLINT(concurrency-mt-unsafe)
  ::unsetenv("SUDO_GID");  // NOLINT(concurrency-mt-unsafe)
  line(*log, 1);
  log->Flush();
  struct stat st {};
  // lstat looks at the link itself and stat at the file it points to; both must carry the invoking
  // user's ids.
  ASSERT_EQ(::lstat((logs() / "zarn-setup-20250102-150405.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321U);
  EXPECT_EQ(st.st_gid, 8765U);
  ASSERT_EQ(::stat((logs() / "zarn-setup-20250102-150405.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321U);
  EXPECT_EQ(st.st_gid, 8765U);
}

// A stale app.<time>.log, its time set back 48 hours, is expected to be removed. other.log, which
// lacks the app. prefix, stays. The path ends up with mode 0600 although no file mode is given.
TEST_F(RollingFiles, SingleFileKeepsOnlyTheNewestWithMode0600) {
  const fs::path path = dir_.path() / "single" / "app.log";
  fs::create_directories(path.parent_path());
  testing::writeFile(path.parent_path() / "app.2024-01-01T00-00-00.log", "old\n");
  fs::last_write_time(path.parent_path() / "app.2024-01-01T00-00-00.log", fs::file_time_type::clock::now() - 48h);
  testing::writeFile(path.parent_path() / "other.log", "not ours\n");
  auto log =
      detail::newLogger("s", {OptDestination(DstSingleFile), OptSingleFile(path.string()), OptClock(clock_)}, 200ms);
  ASSERT_TRUE(log);
  (*log)->Inf().Str("k", "v").Write();
  (*log)->Flush();
  EXPECT_EQ(dir_.names("single"), (std::vector<std::string>{"app.2025-01-02T15-04-05.log", "app.log", "other.log"}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
}

// Uses the public New with the real clock and local time, so the file name's time is checked only
// for its leading "20". The line shows the logger name as service and Svc's value as subsystem.
TEST(RollingFilesInstaller, InstallerSettingsGiveTheLinkedJsonlFile) {
  TempDir dir;
  auto log = New(
      "zarn-setup-20260917-151525",
      {OptSeverity(SeverityTrace), OptDestination(DstFile), OptColorOutput(true),
       OptFileOptions({.LogDir = dir.str(), .MaxFilesToKeep = 10, .MaxSizeInBytes = 10485760, .UseLocalTime = true})});
  ASSERT_TRUE(log);
  (*log)->Trc().Svc("installer").Fn("DoInstall").Tag("+entry").Write();
  (*log)->Flush();
  const fs::path link = dir.path() / "zarn-setup-20260917-151525.jsonl";
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::read_symlink(link).string().starts_with("zarn-setup-20260917-151525.20"));
  EXPECT_NE(readFile(link).find(R"("level":"trace","service":"zarn-setup-20260917-151525","subsystem":"installer")"),
            std::string::npos);
}

}  // namespace
}  // namespace loglib
