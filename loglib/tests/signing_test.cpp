// The signed log chain, checked line by line with OpenSSL's HMAC.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "file_cleaner.h"
#include "logger_core.h"
#include "loglib/logger.h"
#include "manual_clock.h"
#include "signed_lines.h"
#include "signing_writer.h"
#include "temp_dir.h"
#include "test_writers.h"

namespace loglib {
namespace {

using namespace std::chrono_literals;
using detail::rawField;
using testing::linesOf;
using testing::recomputeSegment;
using testing::splitSigned;

constexpr std::chrono::milliseconds kStall{100};
const std::vector<std::uint8_t> kKeyA(32, 0xA5);
const std::vector<std::uint8_t> kKeyB = {'s', 'e', 'c', 'o', 'n', 'd'};

bool isHex(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); });
}

class SignedChain : public ::testing::Test {
 protected:
  std::shared_ptr<Logger> logger(std::vector<LoggerOption> options) {
    options.push_back(OptClock(clock_));
    auto log = detail::newLogger("svc", options, kStall);
    EXPECT_TRUE(log) << (log ? "" : log.error().message());
    return log ? *log : nullptr;
  }
  // Destination 3 rotating after every second or third line, the clock a
  // second further for each line. The writer takes each line from the
  // producer's hand (no queue), so it never lags more than a line behind the
  // clock and every rotation opens a file of a new name.
  std::shared_ptr<Logger> rollingLogger(std::vector<LoggerOption> more) {
    FileOptions f;
    f.LogDir = dir_.str();
    f.MaxSizeInBytes = 600;
    f.MaxFilesToKeep = 100;
    more.insert(more.begin(), {OptDestination(DstFile), OptFileOptions(f), OptBufferSize(0)});
    return logger(std::move(more));
  }
  void writeLines(Logger& log, int n) {
    for (int i = 0; i < n; ++i) {
      clock_->advance(1s);
      log.Inf().Num("n", i).Str("pad", std::string(60, 'x')).Write();
    }
  }
  // The lines of each log file, oldest first. Links are left out: the link
  // and, while a cleanup pass replaces it, its temporary twin.
  [[nodiscard]] std::vector<std::vector<std::string>> files() const {
    std::vector<std::vector<std::string>> out;
    for (const std::string& name : dir_.names()) {
      const auto path = dir_.path() / name;
      if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
        out.push_back(linesOf(testing::readFile(path)));
      }
    }
    return out;
  }

  std::shared_ptr<testing::ManualClock> clock_ =
      std::make_shared<testing::ManualClock>(testing::utc(2026, 9, 17, 13, 15, 25));
  testing::TempDir dir_;
};

TEST_F(SignedChain, EveryMacRecomputesAndAChangedByteBreaksItsLineAndTheRest) {
  auto sink = std::make_shared<testing::MemorySink>();
  auto log = logger({OptDestination(DstCustomWriterJSON), OptIOWriter(sink), OptChainSecret(kKeyA)});
  // The chain-start line is written while configuring, before any entry.
  ASSERT_EQ(sink->lines().size(), 1U);
  for (int i = 0; i < 5; ++i) log->Inf().Num("n", i).Str("s", "a \"quoted\" text").Write();
  log->Flush();
  const std::vector<std::string> lines = sink->lines();
  ASSERT_EQ(lines.size(), 6U);

  const std::string& soa = lines[0];
  const std::string id = rawField(soa, "chain_id");
  EXPECT_TRUE(isHex(id, 32)) << soa;
  EXPECT_EQ(soa, R"({"time":"2026-09-17 13:15:25.000","level":"info","service":"svc","chain_init":"1","chain_v":"2",)"
                 R"("chain_id":")" +
                     id + R"(","chain_seq":"0","mac":")" + splitSigned(soa).mac + "\"}");
  for (const std::string& line : lines) EXPECT_TRUE(isHex(splitSigned(line).mac, 64)) << line;
  EXPECT_EQ(recomputeSegment(lines, kKeyA), std::vector<bool>(6, true));
  EXPECT_NE(recomputeSegment(lines, kKeyB), std::vector<bool>(6, true)) << "another key must not verify";

  for (std::size_t changed = 0; changed < lines.size(); ++changed) {
    for (const std::size_t at : {std::size_t{1}, lines[changed].size() / 2, lines[changed].size() - 75}) {
      std::vector<std::string> tampered = lines;
      tampered[changed][at] ^= 0x01;
      std::vector<bool> want(lines.size(), true);
      std::fill(want.begin() + static_cast<std::ptrdiff_t>(changed), want.end(), false);
      EXPECT_EQ(recomputeSegment(tampered, kKeyA), want) << "byte " << at << " of line " << changed;
    }
  }
}

TEST_F(SignedChain, RotationStartsTheNextSegmentAndAnchorsEachEndedOne) {
  std::mutex mu;
  std::vector<ChainAnchor> anchors;
  auto log = rollingLogger({OptChainSecret(kKeyA), OptChainAnchorSink([&](const ChainAnchor& a) {
                              const std::scoped_lock lock(mu);
                              anchors.push_back(a);
                            })});
  // With signing the file and its chain-start line exist before any entry.
  ASSERT_EQ(files().size(), 1U);
  writeLines(*log, 9);
  log->Flush();
  const auto segments = files();
  ASSERT_GE(segments.size(), 3U);

  const std::string id = rawField(segments[0][0], "chain_id");
  for (std::size_t seq = 0; seq < segments.size(); ++seq) {
    const auto& lines = segments[seq];
    ASSERT_GE(lines.size(), 2U) << "segment " << seq;
    EXPECT_EQ(rawField(lines[0], "chain_init"), "1");
    EXPECT_EQ(rawField(lines[0], "chain_id"), id);
    EXPECT_EQ(rawField(lines[0], "chain_seq"), std::to_string(seq));
    EXPECT_EQ(rawField(lines[0], "prev_mac"), seq == 0 ? "" : splitSigned(segments[seq - 1].back()).mac);
    EXPECT_EQ(recomputeSegment(lines, kKeyA), std::vector<bool>(lines.size(), true)) << "segment " << seq;
  }

  // One final anchor per ended segment, delivered on the first line after
  // the rotation, and one for the last segment at Close.
  const std::scoped_lock lock(mu);
  ASSERT_EQ(anchors.size(), segments.size());
  for (std::size_t seq = 0; seq < segments.size(); ++seq) {
    EXPECT_EQ(anchors[seq].ChainID, id);
    EXPECT_EQ(anchors[seq].Seq, seq);
    EXPECT_EQ(anchors[seq].LineCount, segments[seq].size());
    EXPECT_EQ(anchors[seq].ChainMAC, splitSigned(segments[seq].back()).mac);
    EXPECT_TRUE(anchors[seq].Final);
    EXPECT_LE(anchors[seq].First, anchors[seq].Last);
  }
  log->Close();
  EXPECT_EQ(anchors.size(), segments.size()) << "a second Close delivers no anchor";
}

TEST_F(SignedChain, KeyCallbackKeysEachSegmentAndAnEmptyKeyKeepsThePreviousOne) {
  std::vector<std::uint64_t> asked;
  std::string askedId;
  auto log = rollingLogger({OptChainKeyFunc([&](const std::string& chainId, std::uint64_t seq) {
    asked.push_back(seq);
    askedId = chainId;
    return seq == 0 ? kKeyA : seq == 1 ? kKeyB : std::vector<std::uint8_t>{};
  })});
  writeLines(*log, 9);
  log->Flush();
  const auto segments = files();
  ASSERT_GE(segments.size(), 3U);
  EXPECT_EQ(askedId, rawField(segments[0][0], "chain_id"));
  EXPECT_EQ(asked.size(), segments.size());
  for (std::size_t seq = 0; seq < segments.size(); ++seq) {
    const auto& key = seq == 0 ? kKeyA : kKeyB;
    EXPECT_EQ(recomputeSegment(segments[seq], key), std::vector<bool>(segments[seq].size(), true)) << seq;
  }
}

// Retention learns the signer's position at each pass: the segment that
// just ended is still the signer's until the next line, so the pass of its
// own rotation leaves it uncompressed, while older segments are compressed.
TEST_F(SignedChain, RetentionLeavesTheSignersSegmentUncompressed) {
  FileOptions f;
  f.LogDir = dir_.str();
  f.MaxSizeInBytes = 600;
  f.MaxFilesToKeep = 100;
  f.GzipOnRotation = true;
  auto log = logger({OptDestination(DstFile), OptFileOptions(f), OptBufferSize(0), OptChainSecret(kKeyA)});
  // Two signed lines fill a segment, so the eighth line ends the fourth
  // segment and no line follows: whenever the last pass runs, the signer
  // still reports that segment.
  writeLines(*log, 8);
  log->Flush();  // waits for the passes and compressions it started
  std::vector<std::string> plain;
  std::size_t compressed = 0;
  const auto current = std::filesystem::read_symlink(dir_.path() / "svc.jsonl").string();
  for (const std::string& name : dir_.names()) {
    if (name == current || !std::filesystem::is_regular_file(std::filesystem::symlink_status(dir_.path() / name))) {
      continue;
    }
    if (name.ends_with(".gz")) {
      ++compressed;
    } else {
      plain.push_back(name);
    }
  }
  EXPECT_GE(compressed, 2U);
  ASSERT_EQ(plain.size(), 1U) << "besides the current file only the last ended segment stays plain: "
                              << ::testing::PrintToString(dir_.names());
  const auto lines = linesOf(testing::readFile(dir_.path() / plain[0]));
  EXPECT_EQ(rawField(lines[0], "chain_seq"), std::to_string(compressed));
}

TEST_F(SignedChain, ConsoleDestinationGetsSignedJsonLines) {
  auto sink = std::make_shared<testing::MemorySink>();
  auto log = logger({OptDestination(DstCustomWriter), OptIOWriter(sink), OptColorOutput(true), OptChainSecret(kKeyA)});
  log->Inf().Str("k", "v").Write();
  log->Flush();
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(rawField(lines[0], "chain_seq"), "0");
  EXPECT_TRUE(
      lines[1].starts_with(R"({"time":"2026-09-17 13:15:25.000","level":"info","service":"svc","k":"v","mac":")"))
      << lines[1];
  EXPECT_EQ(recomputeSegment(lines, kKeyA), std::vector<bool>(2, true));
}

TEST_F(SignedChain, ShortLinesPassUnsignedAndDoNotCount) {
  auto sink = std::make_shared<testing::MemorySink>();
  std::vector<ChainAnchor> anchors;
  detail::SigningWriter writer({.secret = kKeyA,
                                .serviceName = "svc",
                                .anchorSink = [&](const ChainAnchor& a) { anchors.push_back(a); },
                                .clock = clock_},
                               sink, nullptr);
  writer.writeSOAToInner();
  ASSERT_TRUE(writer.Write("\n"));
  ASSERT_TRUE(writer.Write("{\"a\":1}\n"));
  ASSERT_TRUE(writer.Close());
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(recomputeSegment({lines[0], lines[2]}, kKeyA), std::vector<bool>(2, true));
  ASSERT_EQ(anchors.size(), 1U);
  EXPECT_EQ(anchors[0].LineCount, 2U);
  EXPECT_EQ(writer.position().seq, 0U);
}

}  // namespace
}  // namespace loglib
