// The chain verifier against a signed folder written by the logger and
// then damaged in the ways an attacker or an accident would.
#include "loglib/chain_verify.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "logger_core.h"
#include "loglib/logger.h"
#include "manual_clock.h"
#include "temp_dir.h"

namespace loglib {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::vector<std::uint8_t> kKey = {'k', 'e', 'y', 0, 1, 2, 3};

// getline drops each newline, and writeLines adds one after every line, so edit() also ends a file
// with a newline.
std::vector<std::string> readLines(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(testing::readFile(p));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void writeLines(const fs::path& p, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  testing::writeFile(p, text);
}

class ChainVerify : public ::testing::Test {
 public:  // the damage table reaches in
  void SetUp() override { build(); }

  // Writes a fresh signed folder (about five segments) and its anchors.
  void build() {
    // Each build starts from an empty folder, because the damage cases rebuild and must not see
    // the files of the last case.
    fs::remove_all(logs());
    files_.clear();
    auto clock = std::make_shared<testing::ManualClock>(testing::utc(2026, 9, 17, 13, 15, 25));
    FileOptions f;
    f.LogDir = logs().string();
    // With 600-byte files and about 60 bytes of padding per line, ten lines rotate into several
    // segments.
    f.MaxSizeInBytes = 600;
    f.MaxFilesToKeep = 100;
    std::string anchors;
    // OptBufferSize(0) hands each line straight to the writer task, and each anchor the logger
    // emits is collected as one JSON line for anchors.jsonl.
    auto log = detail::newLogger(
        "svc",
        {OptDestination(DstFile), OptFileOptions(f), OptBufferSize(0), OptClock(clock), OptChainSecret(kKey),
         OptChainAnchorSink([&](const ChainAnchor& a) { anchors += anchorJsonLine(a); })},
        std::chrono::milliseconds(100));
    ASSERT_TRUE(log);
    for (int i = 0; i < 10; ++i) {
      // The clock moves one second per line, so every line has its own timestamp.
      clock->advance(1s);
      (*log)->Inf().Num("n", i).Str("pad", std::string(60, 'x')).Write();
    }
    (*log)->Flush();
    testing::writeFile(anchorsPath(), anchors);
    // The file opened by the last rotation stays empty until a line comes.
    for (const std::string& name : dir_.names("logs")) {
      const fs::path path = logs() / name;
      // symlink_status keeps symbolic links out of the segment list; only non-empty regular files
      // count.
      if (fs::is_regular_file(fs::symlink_status(path)) && fs::file_size(path) > 0) files_.push_back(path);
    }
    // fs::remove returns false, without throwing, when the file is not there.
    fs::remove(logs() / "svc.jsonl");
    // The damage cases reach files_[3], so at least four segments are needed.
    ASSERT_GE(files_.size(), 4U);
  }

  [[nodiscard]] fs::path logs() const { return dir_.path() / "logs"; }
  [[nodiscard]] std::string anchorsPath() const { return (dir_.path() / "anchors.jsonl").string(); }
  [[nodiscard]] ChainVerifyReport verify(bool withAnchors, const std::vector<std::uint8_t>& key = kKey) const {
    // The anchors file is passed only when asked for. An error result fails the test and yields an
    // empty report.
    auto r = verifyChainFolder(logs().string(), key, withAnchors ? std::optional(anchorsPath()) : std::nullopt);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : ChainVerifyReport{};
  }
  // Changes the lines of file `i`.
  void edit(std::size_t i, const std::function<void(std::vector<std::string>&)>& change) const {
    auto lines = readLines(files_[i]);
    change(lines);
    writeLines(files_[i], lines);
  }

  testing::TempDir dir_;
  std::vector<fs::path> files_;  // oldest first
};

TEST_F(ChainVerify, IntactChainPassesWithAndWithoutAnchors) {
  for (const bool anchors : {false, true}) {
    const ChainVerifyReport r = verify(anchors);
    EXPECT_TRUE(r.ok()) << r.file << ":" << r.line << ": " << r.problem;
    EXPECT_EQ(r.chains, 1U);
    EXPECT_EQ(r.segments, files_.size());
    EXPECT_EQ(r.lines, 10U + files_.size());
    EXPECT_EQ(r.anchored, anchors ? files_.size() : 0U);
  }
}

TEST_F(ChainVerify, FindsTheFirstBrokenPlace) {
  // A sentinel for the newest segment, whose index depends on how many segments build() made.
  static constexpr std::size_t kLast = ~std::size_t{0};
  struct Case {
    const char* name;
    std::function<void(ChainVerify&)> damage;
    bool anchors;
    std::size_t file;  // index into files_; kLast for the newest
    std::uint64_t line;
    const char* problem;
  };
  const Case cases[] = {
      {"changed byte", [](ChainVerify& t) { t.edit(1, [](auto& l) { l[1][20] ^= 1; }); }, false, 1, 2,
       "MAC does not match"},
      {"removed line", [](ChainVerify& t) { t.edit(1, [](auto& l) { l.erase(l.begin() + 1); }); }, false, 1, 2,
       "MAC does not match"},
      {"inserted line", [](ChainVerify& t) { t.edit(1, [](auto& l) { l.insert(l.begin() + 1, l[1]); }); }, false, 1, 3,
       "MAC does not match"},
      {"reordered lines", [](ChainVerify& t) { t.edit(1, [](auto& l) { std::swap(l[1], l[2]); }); }, false, 1, 2,
       "MAC does not match"},
      {"removed middle file", [](ChainVerify& t) { fs::remove(t.files_[1]); }, false, 2, 1,
       "a segment between them is missing"},
      {"cut-off tail of a middle segment", [](ChainVerify& t) { t.edit(2, [](auto& l) { l.pop_back(); }); }, false, 3,
       1, "\"prev_mac\" differs"},
      {"cut-off tail of the newest segment",
       [](ChainVerify& t) { t.edit(t.files_.size() - 1, [](auto& l) { l.pop_back(); }); }, true, kLast, 0, "cut off"},
      {"removed newest file", [](ChainVerify& t) { fs::remove(t.files_.back()); }, true, 0, 0, "is missing"},
      {"incomplete last line",
       [](ChainVerify& t) {
         std::string text = testing::readFile(t.files_[0]);
         // Drops the final newline, so the file's last line is unterminated.
         testing::writeFile(t.files_[0], text.substr(0, text.size() - 1));
       },
       false, 0, 0, "the last line is incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is rebuilt for each case, so only one kind of damage is present at a time.
    build();
    c.damage(*this);
    const ChainVerifyReport r = verify(c.anchors);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
    // The report for a missing newest file names no existing file, so its file name is not
    // checked.
    if (std::string_view(c.name) != "removed newest file") {
      EXPECT_EQ(r.file, files_[c.file == kLast ? files_.size() - 1 : c.file].filename().string());
    }
    // 0 means the line number is not checked for that case.
    if (c.line != 0) {
      EXPECT_EQ(r.line, c.line);
    }
  }
}

TEST_F(ChainVerify, CutOffTailIsFoundOnlyWithAnchors) {
  edit(files_.size() - 1, [](auto& l) { l.pop_back(); });
  // Without anchors, a segment cut at its end still looks like a whole chain that stopped earlier.
  EXPECT_TRUE(verify(false).ok());
  EXPECT_FALSE(verify(true).ok());
}

TEST_F(ChainVerify, WrongKeyFailsAtTheFirstLine) {
  const ChainVerifyReport r = verify(false, {'o', 't', 'h', 'e', 'r'});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.file, files_[0].filename().string());
  EXPECT_EQ(r.line, 1U);
}

TEST_F(ChainVerify, AcceptsAChainThinnedFromTheOldestEndAndCompressedSegments) {
  fs::remove(files_[0]);
  fs::remove(files_[1]);
  // Retention compresses finished files; the verifier reads them as they are.
  const std::string text = testing::readFile(files_[2]);
  // "wb9" writes a gzip file at the highest compression level; the ".gz" name sits next to where
  // the plain file was.
  gzFile gz = gzopen((files_[2].string() + ".gz").c_str(), "wb9");
  ASSERT_NE(gz, nullptr);
  // gzwrite returns the number of uncompressed bytes it accepted.
  ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(gz), Z_OK);
  fs::remove(files_[2]);
  // A file that is not a log is counted in unsignedFiles but does not fail the check.
  testing::writeFile(logs() / "notes.txt", "not a log\n");
  const ChainVerifyReport r = verify(true);
  EXPECT_TRUE(r.ok()) << r.file << ":" << r.line << ": " << r.problem;
  EXPECT_EQ(r.segments, files_.size() - 2);
  EXPECT_EQ(r.anchored, files_.size() - 2);
  EXPECT_EQ(r.unsignedFiles, 1U);
}

TEST_F(ChainVerify, UnreadableFolderIsAnError) {
  // A missing folder or a missing anchors file gives an error result rather than a failing report.
  EXPECT_FALSE(verifyChainFolder((dir_.path() / "nope").string(), kKey));
  EXPECT_FALSE(verifyChainFolder(logs().string(), kKey, (dir_.path() / "nope.jsonl").string()));
}

}  // namespace
}  // namespace loglib
