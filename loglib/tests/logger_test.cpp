/*
 * Tests the Logger's public behaviour: name sanitising, option validation texts, severity
 * filtering, reconfiguration between destinations, and flushing and closing. It also covers
 * recovery from a destination whose write hangs. Most tests use LoggerFixture's in-memory sink.
 * The stuck-destination tests use a short stall time-out so Reconfigure gives up on the blocked
 * write, and any queued lines it dropped are reported as a warn entry on the new destination.
 */
#include "loglib/logger.h"

#include <gtest/gtest.h>

#include "logger_fixture.h"

namespace loglib {
namespace {

using namespace std::chrono_literals;
using testing::MemorySink;
using testing::RecordingWriter;

// Letters, digits, '-', '_' and '.' survive, other bytes including non-ASCII ones are removed, and
// an empty result becomes log.
TEST(LoggerName, IsSanitised) {
  struct Case {
    std::string in, out;
  } cases[] = {{"zarn-setup-20250102-150405", "zarn-setup-20250102-150405"},
               {"a b/c", "abc"},
               {"   ", "log"},
               {"", "log"},
               {"naïve_1.2", "nave_1.2"},
               {"x\n\"y\"", "xy"}};
  for (const auto& c : cases) {
    auto sink = std::make_shared<MemorySink>();
    auto log = New(c.in, {OptDestination(DstCustomWriterJSON), OptIOWriter(sink)});
    ASSERT_TRUE(log);
    (*log)->Inf().Write();
    (*log)->Flush();
    // service is the last member of an entry with nothing added, so the name is matched together
    // with the closing brace.
    EXPECT_NE(sink->text().find("\"service\":\"" + c.out + "\"}"), std::string::npos) << c.in;
  }
}

// Each option set must make New fail with exactly this message text.
TEST(LoggerValidation, ReportsTheDocumentedTexts) {
  auto sink = std::make_shared<MemorySink>();
  // A key function that requests chain signing, so the W3C case can be checked alongside
  // OptChainRequired.
  auto key = [](const std::string&, std::uint64_t) { return std::vector<std::uint8_t>{1, 2, 3}; };
  struct Case {
    std::vector<LoggerOption> options;
    std::string error;
  } cases[] = {
      {{OptSeverity(0)}, "severity level must be set, and cannot be set to SeverityNone"},
      {{OptSeverity(6)}, "severity level must be set to one of the predefined values"},
      {{OptSeverity(-1)}, "severity level must be set to one of the predefined values"},
      {{OptDestination(DstFile)}, "log directory must be set when logging to file"},
      {{OptDestination(DstSyslog)}, "network must be set when logging to syslog"},
      {{OptDestination(DstSyslog), OptSyslog("udp", "", "", "")}, "address must be set when logging to syslog"},
      {{OptDestination(DstCustomWriter)}, "the OptIOWriter setter must be used when logging to custom writer"},
      {{OptDestination(DstCustomWriterJSON)}, "the OptIOWriter setter must be used when logging to custom writer"},
      {{OptDestination(DstSingleFile)}, "file path must be set when using DstSingleFile; use OptSingleFile"},
      {{OptDestination(DstSyslog), OptSyslog("udp", "127.0.0.1:514", "", ""), OptChainSecret({1}),
        OptChainRequired(true)},
       "chain signature is not supported with DstSyslog"},
      {{OptDestination(DstCustomWriterJSON), OptIOWriter(sink), OptW3C(true), OptChainKeyFunc(key),
        OptChainRequired(true)},
       "chain signature is not supported with W3C format"},
      {{OptDestination(8)}, "destination must be one of the predefined values (0 to 7), got 8"},
      {{OptDestination(-1)}, "destination must be one of the predefined values (0 to 7), got -1"},
  };
  for (const auto& c : cases) {
    auto log = New("v", c.options);
    // ASSERT_FALSE ends the case before error() would be read from a successful result.
    ASSERT_FALSE(log) << c.error;
    EXPECT_EQ(log.error().message(), c.error);
  }
}

class LoggerTest : public LoggerFixture {};

// At Info, trace and debug entries are dropped, including Sev with Debug, while Sev with Error
// writes level error, so four lines remain.
TEST_F(LoggerTest, WritesFromTheConfiguredSeverityOn) {
  auto log = makeLogger({OptSeverity(SeverityInfo)});
  log->Trc().Str("k", "trace").Write();
  log->Dbg().Str("k", "debug").Write();
  log->Inf().Str("k", "info").Write();
  log->Wrn().Str("k", "warn").Write();
  log->Err().Str("k", "error").Write();
  log->Sev(SeverityDebug).Str("k", "sev2").Write();
  log->Sev(SeverityError).Str("k", "sev5").Write();
  log->Flush();
  std::vector<std::string> levels;
  // The level text is cut between "level":" and the following service key, which relies on service
  // coming right after level.
  for (const auto& l : lines())
    levels.push_back(l.substr(l.find("\"level\":") + 9, l.find("\",\"service") - l.find("\"level\":") - 9));
  EXPECT_EQ(levels, (std::vector<std::string>{"info", "warn", "error", "error"}));
}

// Below the severity the entry is inactive, and every builder call and Write on it does nothing.
TEST_F(LoggerTest, FastDropEntryDoesNothing) {
  auto log = makeLogger({OptSeverity(SeverityError)});
  LogEntry e = log->Inf();
  EXPECT_FALSE(e.active());
  e.Str("a", "b").Comment("%d", 1).Num("n", 1).Bool("b", true).Write();
  log->Flush();
  EXPECT_TRUE(lines().empty());
}

// Both failed Reconfigure calls leave the original sink in use, so all three lines arrive there.
TEST_F(LoggerTest, FailedReconfigurationKeepsThePreviousDestination) {
  auto log = makeLogger({});
  log->Inf().Str("n", "1").Write();
  const Status s = log->Reconfigure({OptSeverity(0)});
  ASSERT_FALSE(s);
  log->Inf().Str("n", "2").Write();
  // Custom writers are not carried over: 5 -> 5 without a writer fails.
  const Status again = log->Reconfigure({OptDestination(DstCustomWriter)});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "the OptIOWriter setter must be used when logging to custom writer");
  log->Inf().Str("n", "3").Write();
  log->Flush();
  EXPECT_EQ(lines().size(), 3U);
}

// The new sink receives console-form text because DstCustomWriter is the non-JSON writer, while
// the old line stays in the JSON sink.
TEST_F(LoggerTest, ReconfigurationSwitchesDestinations) {
  auto log = makeLogger({});
  log->Inf().Str("n", "old").Write();
  auto other = std::make_shared<MemorySink>();
  ASSERT_TRUE(log->Reconfigure({OptDestination(DstCustomWriter), OptIOWriter(other)}));
  log->Inf().Str("n", "new").Write();
  log->Flush();
  ASSERT_EQ(lines().size(), 1U);
  EXPECT_NE(lines()[0].find("old"), std::string::npos);
  EXPECT_NE(other->text().find("INF > service=\"test\" n=\"new\" \n"), std::string::npos) << other->text();
}

// A second Flush is harmless. After Close the next entry is discarded until a successful
// Reconfigure reopens the logger on the same sink.
TEST_F(LoggerTest, FlushTwiceAndLinesAfterFlush) {
  auto log = makeLogger({});
  log->Inf().Str("n", "1").Write();
  log->Flush();
  log->Flush();
  log->Inf().Str("n", "2").Write();
  log->Close();
  EXPECT_EQ(lines().size(), 1U);
  ASSERT_TRUE(log->Reconfigure({OptDestination(DstCustomWriterJSON), OptIOWriter(sink_)}));
  log->Inf().Str("n", "3").Write();
  log->Flush();
  EXPECT_EQ(lines().size(), 2U) << "a successful reconfiguration clears the closed state";
}

// Both sinks stay empty: nothing reached the old one because the entry was not written before the
// switch.
TEST_F(LoggerTest, EntryOpenedBeforeReconfigurationIsLost) {
  auto log = makeLogger({});
  LogEntry e = log->Inf();
  e.Str("n", "early");
  auto other = std::make_shared<MemorySink>();
  ASSERT_TRUE(log->Reconfigure({OptDestination(DstCustomWriterJSON), OptIOWriter(other)}));
  e.Write();  // its chain has been retired: refused, and never written to the new one
  log->Flush();
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(other->text().empty());
}

// A caller's sink whose write hangs until the chain interrupts it.
class HangingSink final : public ByteWriter, public Interrupter {
 public:
  // Counts the call and wakes waitEntered, then blocks until Interrupt; it always ends with an
  // error and writes nothing.
  Result<std::size_t> Write(std::string_view b) override {
    std::unique_lock lock(mu_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return interrupted_; });
    (void)b;
    return std::unexpected(Error("interrupted"));
  }
  // The flag is set under the lock so a waiting Write sees it, and notify_all wakes both Write and
  // any waitEntered caller.
  void Interrupt() override {
    std::lock_guard lock(mu_);
    interrupted_ = true;
    cv_.notify_all();
  }
  // Waits up to five seconds for a Write to begin; false means the logger never reached the sink.
  bool waitEntered() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 5s, [&] { return entered_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0;
  bool interrupted_ = false;
};

// With a buffer of 10 and four entries, the first blocks in the sink and three stay queued.
// Reconfigure must interrupt it within the time-out, then report the three dropped lines on the
// new sink before any later line.
TEST_F(LoggerTest, DroppedLinesNoticeAfterAbandoningAStuckDestination) {
  auto stuck = std::make_shared<HangingSink>();
  auto log =
      detail::newLogger("test", {OptDestination(DstCustomWriterJSON), OptIOWriter(stuck), OptBufferSize(10)}, kStall);
  ASSERT_TRUE(log);
  for (int i = 0; i < 4; ++i) (*log)->Inf().Num("i", i).Write();
  // Waiting until the sink is inside Write makes sure the first entry is the stuck one, so exactly
  // three remain queued.
  ASSERT_TRUE(stuck->waitEntered());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE((*log)->Reconfigure({OptDestination(DstCustomWriterJSON), OptIOWriter(sink_)}));
  // Five stall periods, 500 ms, leave slack above the 100 ms time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5 * kStall) << "a stuck destination is given up in bounded time";
  (*log)->Inf().Str("after", "yes").Write();
  (*log)->Flush();
  ASSERT_EQ(lines().size(), 2U);
  // The hanging line failed when interrupted; the three behind it were dropped.
  EXPECT_EQ(
      withoutTime(lines()[0]),
      R"({"level":"warn","service":"test","subsystem":"loglib","droppedLines":3,"comment":"the previous log )"
      R"(destination stopped accepting lines and was abandoned with lines still queued; those lines were dropped"})");
  EXPECT_NE(lines()[1].find("after"), std::string::npos);
}

// The drop notice is a warn entry, so a new severity of Error suppresses it and nothing reaches
// the sink.
TEST_F(LoggerTest, NoDroppedLinesNoticeAtSeverityError) {
  auto stuck = std::make_shared<HangingSink>();
  auto log =
      detail::newLogger("test", {OptDestination(DstCustomWriterJSON), OptIOWriter(stuck), OptBufferSize(10)}, kStall);
  ASSERT_TRUE(log);
  for (int i = 0; i < 4; ++i) (*log)->Inf().Num("i", i).Write();
  ASSERT_TRUE(stuck->waitEntered());
  ASSERT_TRUE(
      (*log)->Reconfigure({OptDestination(DstCustomWriterJSON), OptIOWriter(sink_), OptSeverity(SeverityError)}));
  (*log)->Flush();
  EXPECT_TRUE(lines().empty());
}

// A working sink takes every queued line before the switch, so nothing is dropped and no notice is
// written.
TEST_F(LoggerTest, NoNoticeWhenNothingWasDropped) {
  auto log = makeLogger({});
  for (int i = 0; i < 10; ++i) log->Inf().Num("i", i).Write();
  auto other = std::make_shared<MemorySink>();
  ASSERT_TRUE(log->Reconfigure({OptDestination(DstCustomWriterJSON), OptIOWriter(other)}));
  log->Flush();
  EXPECT_EQ(lines().size(), 10U);
  EXPECT_EQ(other->text().find("droppedLines"), std::string::npos);
}

// The extra writer receives the same raw JSON lines as the destination, in the same order.
TEST_F(LoggerTest, MultiWriterGetsRawLinesBesideTheDestination) {
  auto copy = std::make_shared<MemorySink>();
  auto log = makeLogger({OptMultiWriter(copy)});
  log->Inf().Str("k", "v").Write();
  log->Flush();
  ASSERT_EQ(lines().size(), 1U);
  EXPECT_EQ(copy->lines(), lines());
}

// W3C with a secret but without OptChainRequired still creates a logger that writes. The
// validation case that also sets OptChainRequired fails instead.
TEST_F(LoggerTest, SigningIsDroppedSilentlyWhereUnsupported) {
  auto log = makeLogger({OptW3C(true), OptChainSecret({1, 2, 3})});
  ASSERT_NE(log, nullptr);
  log->Inf().Write();
  log->Flush();
  EXPECT_EQ(lines().size(), 1U);
}

}  // namespace
}  // namespace loglib
