/*
 * Verifies a folder of signed log files. Each line's HMAC-SHA256 covers its body and the previous
 * line's MAC, each segment links to the one before through prev_mac, and an optional anchors file
 * records how many lines a segment had and its last MAC. verifyChainFolder reads every file, plain
 * or gzip, and cuts it into segments at chain-start lines. It groups the segments by chain id,
 * orders them by sequence number and runs one Verifier per chain, which carries the last MAC from
 * segment to segment. The first problem found is recorded in the report's file, line and problem
 * fields, and the report is still returned as a result. Errors are returned only for unreadable
 * files, a bad anchors file or a failed library setup.
 */
#include "loglib/chain_verify.h"

#include <fcntl.h>
#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "file_cleaner.h"
#include "file_util.h"
#include "hex.h"
#include "json_encoder.h"
#include "json_reader.h"
#include "loglib/chain_anchor.h"

namespace loglib {

namespace {

using detail::rawField;
using Mac = std::array<std::uint8_t, 32>;

// The signed body is everything before the last occurrence of this text.
constexpr std::string_view kMacMember = R"(,"mac":")";

// A run of lines from one chain-start line up to the next one or the end of its file; a segment
// never spans two files.
struct Segment {
  std::string file;
  std::uint64_t firstLine = 1;  // line number of its chain-start line in the file
  std::string chainID;
  std::uint64_t seq = 0;
  std::string start;  // "time" of the chain-start line
  std::vector<std::string> lines;
  bool complete = true;  // the file ends with a line feed
};

// One parsed line of the anchors file, which records the line count and last MAC of one segment of
// a chain.
struct Anchor {
  std::string chainID;
  std::uint64_t seq = 0;
  std::uint64_t lineCount = 0;
  std::string mac;
};

// The whole content of a plain or gzip-compressed file.
Result<std::string> readMaybeGzip(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the name is a symbolic link.
  detail::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(Error::fromErrno("open " + path, errno));
  // gzread passes data without a gzip header through unchanged, so uncompressed files take the
  // same path.
  gzFile gz = ::gzdopen(fd.get(), "rb");
  if (gz == nullptr) return fail("open " + path + ": cannot read");
  (void)fd.release();  // gzclose closes it
  std::string out;
  std::array<char, 65536> buf{};
  int n = 0;
  while ((n = ::gzread(gz, buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
  int err = 0;
  const char* msg = ::gzerror(gz, &err);
  // The message is copied before gzclose frees the stream that owns it; n is 0 at end of file and
  // negative on a read error.
  const std::string why = n < 0 ? std::string(msg) : std::string();
  ::gzclose(gz);
  if (n < 0) return fail("read " + path + ": " + why);
  return out;
}

std::vector<std::string> splitLines(std::string_view text, bool& complete) {
  std::vector<std::string> lines;
  // Empty text, or text ending in a line feed, counts as complete. For example, "a\nb" gives lines
  // a and b with complete false, and "a\n" gives only a, with no empty last line.
  complete = text.empty() || text.back() == '\n';
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return lines;
}

bool parseUnsigned(std::string_view text, std::uint64_t& out) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  // Rejects empty text and trailing characters such as "12x"; from_chars also refuses a sign,
  // leading spaces and values above 2^64-1.
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool isChainStart(std::string_view line) {
  // A chain-start line carries chain_init "1" and a non-empty chain_v field.
  return line.find(R"("chain_init":"1")") != std::string_view::npos && !rawField(line, "chain_v").empty();
}

// Accepts exactly 64 lowercase hex digits; an uppercase letter or any other character fails.
bool fromHex(std::string_view hex, Mac& out) {
  if (hex.size() != out.size() * 2) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned v = 0;
    for (const char c : hex.substr(2 * i, 2)) {
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else
        return false;
    }
    out[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

// Each MAC covers the line's body followed by the raw 32 bytes of the previous line's MAC, which
// are all zero for a segment's first line; this is what ties every line to the one before it.
Mac hmac(const std::vector<std::uint8_t>& key, std::string_view body, const Mac& prev) {
  crypto_auth_hmacsha256_state state;
  static constexpr unsigned char kNone = 0;  // an empty key still needs a pointer
  ::crypto_auth_hmacsha256_init(&state, key.empty() ? &kNone : key.data(), key.size());
  ::crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  ::crypto_auth_hmacsha256_update(&state, prev.data(), prev.size());
  Mac out{};
  ::crypto_auth_hmacsha256_final(&state, out.data());
  return out;
}

// Splits a signed line into the signed body and its MAC.
bool splitSigned(std::string_view line, std::string_view& body, Mac& mac) {
  // The mac member must come last. The line ends with "\"}" and the hex runs from after the last
  // kMacMember up to those two characters, so {"a":"b","mac":"<64 hex>"} gives the body {"a":"b".
  if (!line.ends_with("\"}")) return false;
  const std::size_t at = line.rfind(kMacMember);
  if (at == std::string_view::npos) return false;
  body = line.substr(0, at);
  const std::string_view hex = line.substr(at + kMacMember.size(), line.size() - 2 - at - kMacMember.size());
  return fromHex(hex, mac);
}

// Blank lines are skipped. Any other line that lacks a chain_id, a mac or a numeric seq and
// line_count fails the whole read, with its 1-based line number in the message.
Result<std::vector<Anchor>> readAnchors(const std::string& path) {
  auto text = readMaybeGzip(path);
  if (!text) return std::unexpected(text.error());
  bool complete = true;
  std::vector<Anchor> anchors;
  std::uint64_t number = 0;
  for (const std::string& line : splitLines(*text, complete)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Anchor a;
    detail::MemberReader r(line);
    bool okSeq = false;
    bool okCount = false;
    if (r.begin()) {
      std::string key;
      std::string_view raw;
      while (r.next(key, raw)) {
        if (key == "chain_id")
          (void)detail::MemberReader::unescape(raw, a.chainID);
        else if (key == "mac")
          (void)detail::MemberReader::unescape(raw, a.mac);
        else if (key == "seq")
          okSeq = parseUnsigned(raw, a.seq);
        else if (key == "line_count")
          okCount = parseUnsigned(raw, a.lineCount);
      }
    }
    if (a.chainID.empty() || a.mac.empty() || !okSeq || !okCount) {
      return fail(path + ":" + std::to_string(number) + ": not an anchor line");
    }
    anchors.push_back(std::move(a));
  }
  return anchors;
}

// Checks the segments of one chain in sequence order. lastMac_ holds the hex MAC of the last line
// of the segment checked before, for comparison with the next segment's prev_mac.
class Verifier {
 public:
  explicit Verifier(const std::vector<std::uint8_t>& key) : key_(key) {}

  // False at the first problem, which `report` then holds.
  bool checkSegment(const Segment& s, const Segment* previous, ChainVerifyReport& report) {
    // Counted before any check, so a failing segment is still included in the count.
    ++report.segments;
    // Sequence numbers must follow without gaps, so segment 5 after segment 3 is reported as
    // missing its predecessor. The first segment checked has no previous segment and may carry any
    // number.
    if (previous != nullptr && s.seq != previous->seq + 1) {
      return broken(report, s.file, s.firstLine,
                    "segment " + std::to_string(s.seq) + " of chain " + s.chainID + " follows segment " +
                        std::to_string(previous->seq) + " (" + previous->file + "): a segment between them is missing");
    }
    // Each segment's MAC chain starts from zero bytes; segments are joined only through prev_mac.
    Mac prev{};
    for (std::size_t i = 0; i < s.lines.size(); ++i) {
      const std::string& line = s.lines[i];
      const std::uint64_t number = s.firstLine + i;
      std::string_view body;
      Mac mac{};
      if (!splitSigned(line, body, mac)) return broken(report, s.file, number, "line has no valid \"mac\" member");
      // Only the chain-start line is checked for prev_mac. Segment 0 must not have one and later
      // segments must. It must also equal the previous segment's last MAC, except for the first
      // segment checked, which only needs to have one.
      if (i == 0) {
        const std::string prevMac = rawField(line, "prev_mac");
        if (s.seq == 0 && !prevMac.empty()) return broken(report, s.file, number, "segment 0 names a previous MAC");
        if (s.seq > 0 && prevMac.empty()) {
          return broken(report, s.file, number, "chain-start line has no \"prev_mac\"");
        }
        if (previous != nullptr && prevMac != lastMac_) {
          return broken(report, s.file, number, "\"prev_mac\" differs from the last MAC of the segment before");
        }
      }
      if (hmac(key_, body, prev) != mac) {
        return broken(report, s.file, number,
                      "MAC does not match: this line, or one before it, was changed, removed, inserted or moved");
      }
      prev = mac;
      ++report.lines;
    }
    // A last line without a line feed fails even though its MAC matched, and it is reported at
    // that line.
    if (!s.complete) return broken(report, s.file, s.firstLine + s.lines.size() - 1, "the last line is incomplete");
    lastMac_ = detail::toHex(prev);
    return true;
  }

  // Records the problem and returns false, so callers can write `return broken(...)`.
  static bool broken(ChainVerifyReport& report, const std::string& file, std::uint64_t line, std::string problem) {
    report.file = file;
    report.line = line;
    report.problem = std::move(problem);
    return false;
  }

 private:
  const std::vector<std::uint8_t>& key_;
  std::string lastMac_;
};

// Compares the latest anchor of each segment with the segment found on disk. Chains that are
// absent and segments older than the oldest one left are skipped.
bool checkAnchors(const std::vector<Anchor>& anchors, const std::map<std::string, std::vector<Segment>>& chains,
                  ChainVerifyReport& report) {
  // The latest anchor of each segment counts.
  std::map<std::pair<std::string, std::uint64_t>, const Anchor*> latest;
  for (const Anchor& a : anchors) {
    const Anchor*& slot = latest[{a.chainID, a.seq}];
    // Of several anchors for one segment, the highest line count wins, and on a tie the later one.
    // For example, anchors of 10, 25 and 25 lines leave the third.
    if (slot == nullptr || a.lineCount >= slot->lineCount) slot = &a;
  }
  for (const auto& [id, anchor] : latest) {
    const auto chain = chains.find(anchor->chainID);
    if (chain == chains.end()) continue;  // the whole chain is gone (retention)
    const std::vector<Segment>& segments = chain->second;
    const auto seg =
        std::find_if(segments.begin(), segments.end(), [&](const Segment& s) { return s.seq == anchor->seq; });
    if (seg == segments.end()) {
      if (anchor->seq > segments.back().seq) {
        return Verifier::broken(report, segments.back().file, 0,
                                "segment " + std::to_string(anchor->seq) + " of chain " + anchor->chainID +
                                    " is missing; its anchor records " + std::to_string(anchor->lineCount) + " lines");
      }
      continue;  // older than every segment left: removed by retention
    }
    // Fewer lines than anchored means lines were cut from the end; the report points at the
    // segment's last line.
    if (seg->lines.size() < anchor->lineCount) {
      return Verifier::broken(report, seg->file, seg->firstLine + seg->lines.size() - 1,
                              "cut off: the anchor records " + std::to_string(anchor->lineCount) +
                                  " lines, the segment has " + std::to_string(seg->lines.size()));
    }
    // Extra lines are reported at the first one past the anchor: an anchor of 10 lines over a
    // 12-line segment points at firstLine + 10.
    if (seg->lines.size() > anchor->lineCount) {
      return Verifier::broken(report, seg->file, seg->firstLine + anchor->lineCount,
                              "lines after the segment's final anchor");
    }
    // Compared as text with the mac field of the last anchored line.
    if (rawField(seg->lines[anchor->lineCount - 1], "mac") != anchor->mac) {
      return Verifier::broken(report, seg->file, seg->firstLine + anchor->lineCount - 1,
                              "the last MAC differs from the anchor's");
    }
    ++report.anchored;
  }
  return true;
}

}  // namespace

// Emits the fields readAnchors needs, together with first, last and final, as one JSON object
// ending in a line feed.
std::string anchorJsonLine(const ChainAnchor& a) {
  std::string out = R"({"chain_id":")" + a.ChainID + R"(","seq":)" + std::to_string(a.Seq) + R"(,"line_count":)" +
                    std::to_string(a.LineCount) + R"(,"mac":")" + a.ChainMAC + R"(","first":")";
  detail::appendTimestamp(out, a.First, false);
  out += R"(","last":")";
  detail::appendTimestamp(out, a.Last, false);
  out += R"(","final":)";
  out += a.Final ? "true}\n" : "false}\n";
  return out;
}

Result<ChainVerifyReport> verifyChainFolder(const std::string& dir, const std::vector<std::uint8_t>& key,
                                            const std::optional<std::string>& anchorsFile) {
  // Libsodium has to be initialised before its HMAC functions are used, and a repeated call is
  // harmless.
  if (::sodium_init() < 0) return fail("libsodium could not be initialised");
  auto files = detail::listFiles(dir);
  if (!files) return std::unexpected(Error::wrap("read folder " + dir, files.error()));
  std::vector<Anchor> anchors;
  if (anchorsFile) {
    auto a = readAnchors(*anchorsFile);
    if (!a) return std::unexpected(a.error());
    anchors = std::move(*a);
  }

  ChainVerifyReport report;
  std::map<std::string, std::vector<Segment>> chains;
  // Files are read in name order, so segments arrive in file order; chain and sequence order are
  // restored after reading.
  std::sort(files->begin(), files->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::string current;  // the chain of the segment being filled
  for (const detail::DirEntry& f : *files) {
    auto text = readMaybeGzip(detail::joinPath(dir, f.name));
    if (!text) return std::unexpected(text.error());
    // A file holds one segment, or several when the writer rotated more than
    // once within the second its name carries.
    bool complete = true;
    const std::vector<std::string> lines = splitLines(*text, complete);
    if (lines.empty()) continue;
    // A file without a chain-start line anywhere counts as unsigned. Unsigned lines before a
    // chain-start line break verification.
    if (!isChainStart(lines.front())) {
      if (std::none_of(lines.begin(), lines.end(), isChainStart)) {
        ++report.unsignedFiles;
        continue;
      }
      Verifier::broken(report, f.name, 1, "unsigned lines before the first chain-start line");
      return report;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!isChainStart(lines[i])) {
        // Lines that are not chain-start lines join the segment opened last; the first line of
        // every file is a chain-start line, so that segment always exists.
        chains[current].back().lines.push_back(lines[i]);
        continue;
      }
      Segment s;
      s.file = f.name;
      s.firstLine = i + 1;
      s.chainID = rawField(lines[i], "chain_id");
      s.start = rawField(lines[i], "time");
      // A chain-start line needs a chain_id and a chain_seq that parses as an unsigned number.
      if (s.chainID.empty() || !parseUnsigned(rawField(lines[i], "chain_seq"), s.seq)) {
        Verifier::broken(report, f.name, i + 1, "chain-start line without a chain id or sequence number");
        return report;
      }
      s.lines.push_back(lines[i]);
      current = s.chainID;
      chains[current].push_back(std::move(s));
    }
    // Only a file's last segment can lack a final line feed, so completeness is set on that
    // segment alone.
    chains[current].back().complete = complete;
  }

  // Chains in the order they began; segments by sequence number.
  std::vector<std::vector<Segment>*> ordered;
  for (auto& [id, segments] : chains) {
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.seq < b.seq; });
    ordered.push_back(&segments);
  }
  // Chains are ordered by the time text of their lowest segment's chain-start line, compared as
  // strings. The stable sort keeps chain id order when times are equal.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->front().start < b->front().start; });
  for (const std::vector<Segment>* segments : ordered) {
    ++report.chains;
    // A new Verifier for each chain, so lastMac_ never carries over from one chain to another.
    Verifier verifier(key);
    const Segment* previous = nullptr;
    for (const Segment& s : *segments) {
      // Two segments with the same sequence number end verification at the second one.
      if (previous != nullptr && s.seq == previous->seq) {
        Verifier::broken(report, s.file, s.firstLine,
                         "segment " + std::to_string(s.seq) + " appears twice (also in " + previous->file + ")");
        return report;
      }
      if (!verifier.checkSegment(s, previous, report)) return report;
      previous = &s;
    }
  }
  (void)checkAnchors(anchors, chains, report);
  return report;
}

}  // namespace loglib
