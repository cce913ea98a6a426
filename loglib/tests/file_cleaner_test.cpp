// Retention decisions as tables, and the first-line reader on real files.
#include "file_cleaner.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

#include "manual_clock.h"
#include "temp_dir.h"

namespace loglib::detail {
namespace {

using namespace std::chrono_literals;
using loglib::testing::utc;

std::string name(int day, int hour = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "app.2025-01-%02dT%02d-00-00.jsonl", day, hour);
  return buf;
}

retentionEntry plain(const std::string& n, std::int64_t size = 100) {
  retentionEntry r;
  r.name = n;
  r.size = size;
  return r;
}

retentionEntry segment(const std::string& n, const std::string& chain, std::uint64_t seq, const std::string& start) {
  retentionEntry r = plain(n);
  r.signed_ = true;
  r.chainID = chain;
  r.seq = seq;
  r.start = start;
  return r;
}

struct Outcome {
  std::vector<std::string> removed;
  std::vector<std::string> compressed;
};

Outcome run(const std::vector<retentionEntry>& records, RetentionSettings s, const std::string& current,
            std::chrono::system_clock::time_point now = utc(2025, 2, 1, 0, 0, 0),
            const std::set<std::string>& undeletable = {}) {
  Outcome o;
  o.compressed = applyRetention(records, s, current, now, [&](const std::string& n) {
    if (undeletable.count(n) != 0) return false;
    o.removed.push_back(n);
    return true;
  });
  return o;
}

TEST(Retention, CountRuleKeepsTenBesidesTheCurrent) {
  std::vector<retentionEntry> records;
  for (int d = 14; d >= 1; --d) records.push_back(plain(name(d)));  // given newest first: the walk sorts
  const Outcome o = run(records, {.maxFilesToKeep = 10}, name(14));
  EXPECT_EQ(o.removed, (std::vector<std::string>{name(1), name(2), name(3)}));
}

TEST(Retention, KeepZeroDeletesAllButTheProtected) {
  std::vector<retentionEntry> records;
  for (int d = 1; d <= 5; ++d) records.push_back(plain(name(d)));
  records.push_back(plain(name(6), 0));
  records.back().empty = true;
  // current is day 3 here (a link moved back by hand), newest is day 6.
  const Outcome o = run(records, {.maxFilesToKeep = 0}, name(3));
  EXPECT_EQ(o.removed, (std::vector<std::string>{name(1), name(2), name(4), name(5)}));
}

TEST(Retention, FailedDeletionLetsTheNextFileGoInstead) {
  std::vector<retentionEntry> records;
  for (int d = 1; d <= 5; ++d) records.push_back(plain(name(d)));
  const Outcome o = run(records, {.maxFilesToKeep = 2}, name(5), utc(2025, 2, 1, 0, 0, 0), {name(1)});
  EXPECT_EQ(o.removed, (std::vector<std::string>{name(2), name(3)}));
}

TEST(Retention, TotalSizeBudgetCountsCompressedSizes) {
  std::vector<retentionEntry> records = {plain(name(1) + ".gz", 30), plain(name(2) + ".gz", 30), plain(name(3), 100),
                                         plain(name(4), 100)};
  // 260 in all; the budget of 150 takes the two oldest: 260-30-30 = 200 > 150,
  // so the third goes too; the newest is protected.
  const Outcome o = run(records, {.maxFilesToKeep = 100, .maxTotalBytes = 150}, name(4));
  EXPECT_EQ(o.removed, (std::vector<std::string>{name(1) + ".gz", name(2) + ".gz", name(3)}));
}

TEST(Retention, AgeIsJudgedByTheSuccessorsStart) {
  // Day 1, 2, 3 at midnight; now is day 3 at 12:00; max age 24h. The undated
  // "app.0" sorts first (and is not the newest name).
  std::vector<retentionEntry> records = {plain(name(1)), plain(name(2)), plain(name(3)), plain("app.0.jsonl")};
  const RetentionSettings s{.maxFilesToKeep = 100, .maxAge = 24h};
  // app.0's successor (day 1) began 60h ago: it goes. Day 1's successor
  // (day 2) began 36h ago: day 1 goes. Day 2's successor began 12h ago: day
  // 2 stays. The last is never aged out.
  const Outcome o = run(records, s, name(3), utc(2025, 1, 3, 12, 0, 0));
  EXPECT_EQ(o.removed, (std::vector<std::string>{"app.0.jsonl", name(1)}));
}

TEST(Retention, SuccessorWithoutReadableStartProtectsItsPredecessorFromAge) {
  // A segment whose start cannot be read and whose name holds no time
  // follows day 1 (its chain sorts by its start text "x"); day 1 is kept.
  std::vector<retentionEntry> records = {plain(name(1)), segment("app.seg.jsonl", "c", 0, "x")};
  const Outcome o = run(records, {.maxFilesToKeep = 100, .maxAge = 1h}, "app.seg.jsonl", utc(2025, 1, 5, 0, 0, 0));
  EXPECT_TRUE(o.removed.empty());
}

TEST(Retention, EmptyFilesAreNeitherDeletedNorCompressed) {
  std::vector<retentionEntry> records = {plain(name(1), 0), plain(name(2)), plain(name(3))};
  records[0].empty = true;
  const Outcome o = run(records, {.maxFilesToKeep = 0, .gzipOnRotation = true}, name(3));
  EXPECT_EQ(o.removed, std::vector<std::string>{name(2)});
  EXPECT_TRUE(o.compressed.empty());
}

TEST(Retention, SignedSegmentsFollowTheirSequenceNotTheirNames) {
  // Chain "c" started on day 1; its segments carry names whose times run
  // backwards. Unsigned files sort by their name time.
  std::vector<retentionEntry> records = {
      segment(name(9), "c", 0, "2025-01-01 00:00:00.000"), segment(name(8), "c", 1, "2025-01-01 06:00:00.000"),
      segment(name(7), "c", 2, "2025-01-01 12:00:00.000"), plain(name(5)), plain(name(10))};
  const Outcome o = run(records, {.maxFilesToKeep = 1}, name(10));
  // Order: chain c (start day 1) seq 0,1,2, then day 5, then day 10; three go.
  EXPECT_EQ(o.removed, (std::vector<std::string>{name(9), name(8), name(7)}));
}

TEST(Retention, TheSignersSegmentIsNeverDeletedOrCompressed) {
  std::vector<retentionEntry> records = {segment(name(1), "c", 4, "2025-01-01 00:00:00.000"),
                                         segment(name(2), "c", 5, "2025-01-02 00:00:00.000"), plain(name(3))};
  const Outcome o =
      run(records, {.maxFilesToKeep = 0, .gzipOnRotation = true, .signer = ChainPosition{"c", 4}}, name(3));
  EXPECT_EQ(o.removed, std::vector<std::string>{name(2)});
  EXPECT_TRUE(o.compressed.empty());
}

TEST(Retention, CompressesWhatStaysOldestFirst) {
  std::vector<retentionEntry> records = {plain(name(1) + ".GZ"), plain(name(2)), plain(name(3)), plain(name(4))};
  const Outcome o = run(records, {.maxFilesToKeep = 10, .gzipOnRotation = true}, name(4));
  EXPECT_TRUE(o.removed.empty());
  EXPECT_EQ(o.compressed, (std::vector<std::string>{name(2), name(3)}));
}

TEST(RetentionHelpers, RawFieldAndNameTime) {
  EXPECT_EQ(rawField(R"({"time":"2025-01-02 03:04:05.006","chain_id":"ab\"c"})", "chain_id"), "ab\\");
  EXPECT_EQ(rawField(R"({"a":"1"})", "b"), "");
  EXPECT_EQ(rawField(R"({"n":1})", "n"), "");
  EXPECT_EQ(nameTime("app.2025-01-02T03-04-05.jsonl"), "2025-01-02 03:04:05");
  EXPECT_EQ(nameTime("x-2025-01-02T03-04-05-2026-01-01T00-00-00"), "2025-01-02 03:04:05");
  EXPECT_EQ(nameTime("app.jsonl"), "");
  EXPECT_EQ(nameTime("app.2025-01-02T03-04.jsonl"), "");
}

class RecordReader : public ::testing::Test {
 protected:
  retentionEntry read(const std::string& n, const std::string& content) {
    loglib::testing::writeFile(dir_.path() / n, content);
    return readRetentionEntry(dir_.str(), n, static_cast<std::int64_t>(content.size()));
  }
  void writeGzip(const std::string& n, const std::string& content) {
    gzFile f = gzopen((dir_.path() / n).c_str(), "wb9");
    gzwrite(f, content.data(), static_cast<unsigned>(content.size()));
    gzclose(f);
  }
  loglib::testing::TempDir dir_;
};

TEST_F(RecordReader, ChainStartLines) {
  const std::string start =
      R"({"time":"2025-01-02 03:04:05.006","chain_init":"1","chain_v":"1","chain_id":"abc","chain_seq":"7"})"
      "\n{\"next\":1}\n";
  retentionEntry r = read("a.jsonl", start);
  EXPECT_TRUE(r.signed_);
  EXPECT_EQ(r.chainID, "abc");
  EXPECT_EQ(r.seq, 7U);
  EXPECT_EQ(r.start, "2025-01-02 03:04:05.006");
  EXPECT_EQ(r.began(false), utc(2025, 1, 2, 3, 4, 5) + 6ms);

  struct Case {
    std::string line;
  } unsigned_[] = {
      {R"({"chain_init":"1","chain_id":"abc","chain_seq":"7"})"},                 // no chain_v
      {R"({"chain_init":"1","chain_v":"1","chain_id":"","chain_seq":"7"})"},      // empty id
      {R"({"chain_init":"1","chain_v":"1","chain_id":"abc","chain_seq":"x7"})"},  // bad number
      {R"({"chain_init": "1","chain_v":"1","chain_id":"abc","chain_seq":"7"})"},  // not the exact text
      {R"({"time":"t","level":"info"})"},
  };
  for (const auto& c : unsigned_) {
    r = read("b.jsonl", c.line + "\n");
    EXPECT_FALSE(r.signed_) << c.line;
    EXPECT_FALSE(r.empty);
  }
}

TEST_F(RecordReader, EmptyUnreadableAndCompressed) {
  EXPECT_TRUE(read("empty.jsonl", "").empty);
  EXPECT_TRUE(read("bad.jsonl.gz", "this is not gzip\n").empty) << "an unreadable gzip header";
  writeGzip("good.jsonl.gz",
            R"({"time":"2025-01-02 03:04:05.006","chain_init":"1","chain_v":"1","chain_id":"z","chain_seq":"2"})"
            "\nmore\n");
  retentionEntry r = readRetentionEntry(dir_.str(), "good.jsonl.gz", 10);
  EXPECT_TRUE(r.signed_);
  EXPECT_EQ(r.seq, 2U);
  EXPECT_EQ(r.size, 10);
  r = readRetentionEntry(dir_.str(), "missing.jsonl", 5);
  EXPECT_FALSE(r.empty);
  EXPECT_FALSE(r.signed_);
  // The first line is read through 64 KiB at most: a chain-start text beyond
  // that is not seen.
  r = read("long.jsonl", std::string(70000, 'x') + R"("chain_init":"1","chain_v":"1","chain_id":"a","chain_seq":"1")");
  EXPECT_FALSE(r.signed_);
}

TEST_F(RecordReader, GzipFileRoundTrip) {
  const std::string content = R"({"time":"2025-01-02 03:04:05.006","level":"info"})"
                              "\n";
  std::string big;
  for (int i = 0; i < 2000; ++i) big += content;
  loglib::testing::writeFile(dir_.path() / "x.jsonl", big);
  ::chmod((dir_.path() / "x.jsonl").c_str(), 0604);
  tryGzipFile((dir_.path() / "x.jsonl").string());
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"x.jsonl.gz"});
  gzFile f = gzopen((dir_.path() / "x.jsonl.gz").c_str(), "rb");
  std::string back(big.size() + 10, '\0');
  const int n = gzread(f, back.data(), static_cast<unsigned>(back.size()));
  gzclose(f);
  back.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(back, big);
  struct stat st {};
  ASSERT_EQ(::stat((dir_.path() / "x.jsonl.gz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604U);
  // No name and no time in the header: bytes 4..9 are flags 0 and mtime 0.
  const std::string raw = loglib::testing::readFile(dir_.path() / "x.jsonl.gz");
  EXPECT_EQ(raw.substr(0, 3), "\x1f\x8b\x08");
  EXPECT_EQ(raw.substr(3, 5), std::string(5, '\0'));
}

TEST_F(RecordReader, CompressionOfAMissingFileLeavesNothing) {
  tryGzipFile((dir_.path() / "gone.jsonl").string());
  EXPECT_TRUE(dir_.names().empty());
}

}  // namespace
}  // namespace loglib::detail
