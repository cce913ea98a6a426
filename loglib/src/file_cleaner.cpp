/*
 * Decides which rolled log files to delete and which to gzip. readRetentionEntry reads each
 * candidate's first line, plain or through zlib, and records its chain id, sequence and start time
 * when that line opens a signed chain segment. applyRetention orders the records oldest first,
 * keeps segments of one chain together, and deletes by count, total size and age. It skips
 * protected files and returns the rest for compression. fileCleaner ties these together and starts
 * one tryGzipFile task per file. Removal and compression share compressionLock, so they never
 * interleave on one file.
 */
#include "file_cleaner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <map>
#include <mutex>

#include "file_util.h"

namespace loglib::detail {

namespace {

// Removes a finished file that retention chose, in whichever form it has
// now: a compression started by an earlier pass may have replaced it by its
// ".gz" since the folder was listed. True when it is gone.
bool removeFinished(const std::string& dir, const std::string& name) {
  // Holding the lock means a compression cannot rename this file between the two unlink attempts.
  const std::lock_guard lock(compressionLock());
  const std::string path = joinPath(dir, name);
  if (::unlink(path.c_str()) == 0) return true;
  // ENOENT on the plain name may mean a compression already replaced it, so the ".gz" form is
  // tried next. A missing ".gz" also counts as gone.
  if (errno != ENOENT) return false;
  if (name.ends_with(".gz")) return true;
  return ::unlink((path + ".gz").c_str()) == 0 || errno == ENOENT;
}

constexpr std::size_t kFirstLineLimit = std::size_t{64} * 1024;
constexpr std::size_t kReadBuffer = std::size_t{4} * 1024;

// Case-insensitive, so "x.GZ" is read through the decompressor too.
bool endsWithGz(std::string_view name) {
  if (name.size() < 3) return false;
  const std::string_view tail = name.substr(name.size() - 3);
  return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'g' &&
         std::tolower(static_cast<unsigned char>(tail[2])) == 'z';
}

// Reads the first line of a plain file; nullopt when nothing could be read.
std::optional<std::string> firstLinePlain(int fd) {
  std::string line;
  char buf[kReadBuffer];
  // Stops after the first line feed (which is kept), at 64 KiB, or at end of file or a read error.
  // Bytes read before an error are still returned.
  while (line.size() < kFirstLineLimit) {
    const std::size_t want = std::min(sizeof buf, kFirstLineLimit - line.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string_view chunk(buf, static_cast<std::size_t>(n));
    const std::size_t nl = chunk.find('\n');
    if (nl != std::string_view::npos) {
      line.append(chunk.substr(0, nl + 1));
      break;
    }
    line.append(chunk);
  }
  if (line.empty()) return std::nullopt;
  return line;
}

// The same through a gzip decompressor; nullopt also when the gzip header
// cannot be read.
std::optional<std::string> firstLineGzip(int fd) {
  z_stream z{};
  // 16 + MAX_WBITS makes zlib expect and strip a gzip wrapper.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string line;
  unsigned char in[kReadBuffer];
  unsigned char out[kReadBuffer];
  bool done = false;
  while (!done && line.size() < kFirstLineLimit) {
    const ssize_t n = ::read(fd, in, sizeof in);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    z.next_in = in;
    z.avail_in = static_cast<uInt>(n);
    while (z.avail_in > 0 && !done) {
      z.next_out = out;
      z.avail_out = sizeof out;
      const int r = inflate(&z, Z_NO_FLUSH);
      const std::size_t produced = sizeof out - z.avail_out;
      // Each inflate call yields at most 4 KiB. The chunk is cut just after the first line feed,
      // and room caps the total at kFirstLineLimit.
      std::string_view chunk(reinterpret_cast<const char*>(out), produced);
      const std::size_t nl = chunk.find('\n');
      if (nl != std::string_view::npos) {
        chunk = chunk.substr(0, nl + 1);
        done = true;
      }
      const std::size_t room = kFirstLineLimit - line.size();
      line.append(chunk.substr(0, std::min(room, chunk.size())));
      if (line.size() >= kFirstLineLimit) done = true;
      // End of stream or any error other than Z_BUF_ERROR ends the read with whatever line text
      // was decoded so far.
      if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) {
        done = true;
      }
      // Z_BUF_ERROR with no output means this input is used up, so the loop goes back to read
      // more.
      if (produced == 0 && r == Z_BUF_ERROR) break;
    }
  }
  inflateEnd(&z);
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::chrono::system_clock::time_point> parseTime(std::string_view text, bool local, bool millis) {
  // YYYY-MM-DD HH:MM:SS[.mmm]
  const std::size_t want = millis ? 23 : 19;
  // Only exact "YYYY-MM-DD HH:MM:SS" (19 chars) or with ".mmm" (23 chars) is accepted.
  if (text.size() != want) return std::nullopt;
  auto num = [&](std::size_t at, std::size_t len, int& out) {
    // The parse must consume exactly len characters, so a field holding a non-digit fails.
    auto r = std::from_chars(text.data() + at, text.data() + at + len, out);
    return r.ec == std::errc() && r.ptr == text.data() + at + len;
  };
  std::tm tm{};
  int ms = 0;
  if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (!num(0, 4, tm.tm_year) || !num(5, 2, tm.tm_mon) || !num(8, 2, tm.tm_mday) || !num(11, 2, tm.tm_hour) ||
      !num(14, 2, tm.tm_min) || !num(17, 2, tm.tm_sec)) {
    return std::nullopt;
  }
  if (millis && (text[19] != '.' || !num(20, 3, ms))) return std::nullopt;
  // Day is checked only against 31. mktime and timegm normalise a day past the month's end into
  // the next month.
  if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60) {
    return std::nullopt;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // -1 lets mktime decide whether daylight saving applies. timegm ignores the field.
  tm.tm_isdst = -1;
  const std::time_t t = local ? std::mktime(&tm) : timegm(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  // Milliseconds are added after the conversion, since std::tm has no sub-second field.
  return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(ms);
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> retentionEntry::began(bool local) const {
  // A start time that fails to parse falls back to the name's time, read without milliseconds.
  if (signed_ && !start.empty()) {
    if (auto t = parseTime(start, local, true)) return t;
  }
  const std::string nt = nameTime(name);
  if (!nt.empty()) return parseTime(nt, local, false);
  return std::nullopt;
}

// The needle carries both quotes, so key "seq" does not match inside "chain_seq".
std::string rawField(std::string_view line, std::string_view key) {
  std::string needle = "\"";
  needle += key;
  needle += "\":\"";
  const std::size_t at = line.find(needle);
  if (at == std::string_view::npos) return {};
  const std::size_t from = at + needle.size();
  const std::size_t end = line.find('"', from);
  if (end == std::string_view::npos) return {};
  return std::string(line.substr(from, end - from));
}

std::string nameTime(std::string_view name) {
  // (\d{4}-\d{2}-\d{2})T(\d{2})-(\d{2})-(\d{2})
  constexpr std::string_view shape = "dddd-dd-ddTdd-dd-dd";
  // Tries every offset and returns at the first one matching the pattern digit for digit. The 'T'
  // becomes a blank and the time dashes become colons: "dddd-dd-ddThh-mm-ss" becomes "dddd-dd-dd
  // hh:mm:ss".
  for (std::size_t i = 0; i + shape.size() <= name.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < shape.size() && match; ++k) {
      const char c = name[i + k];
      match = shape[k] == 'd' ? (c >= '0' && c <= '9') : c == shape[k];
    }
    if (!match) continue;
    std::string out(name.substr(i, 10));
    out += ' ';
    out += name.substr(i + 11, 2);
    out += ':';
    out += name.substr(i + 14, 2);
    out += ':';
    out += name.substr(i + 17, 2);
    return out;
  }
  return {};
}

retentionEntry readRetentionEntry(const std::string& dir, const std::string& name, std::int64_t size) {
  retentionEntry r;
  r.name = name;
  r.size = size;
  // O_NOFOLLOW makes a symbolic link at the name fail to open.
  UniqueFd fd(::open(joinPath(dir, name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // A file that cannot be opened keeps only its name and size, so it is neither empty nor signed
  // and stays removable.
  if (!fd.valid()) return r;
  const std::optional<std::string> line = endsWithGz(name) ? firstLineGzip(fd.get()) : firstLinePlain(fd.get());
  if (!line) {
    // A file with no readable first line is marked empty, which applyRetention treats as
    // protected.
    r.empty = true;
    return r;
  }
  // Signed only when the line has "chain_init":"1", a non-empty chain_v, a chain_id, and a
  // chain_seq made entirely of decimal digits that fits in 64 bits. Otherwise the record stays
  // unsigned.
  if (line->find(R"("chain_init":"1")") == std::string::npos || rawField(*line, "chain_v").empty()) return r;
  const std::string id = rawField(*line, "chain_id");
  const std::string seqText = rawField(*line, "chain_seq");
  std::uint64_t seq = 0;
  auto p = std::from_chars(seqText.data(), seqText.data() + seqText.size(), seq);
  if (id.empty() || seqText.empty() || p.ec != std::errc() || p.ptr != seqText.data() + seqText.size()) return r;
  r.signed_ = true;
  r.chainID = id;
  r.seq = seq;
  r.start = rawField(*line, "time");
  return r;
}

std::vector<std::string> applyRetention(std::vector<retentionEntry> records, const RetentionSettings& s,
                                        const std::string& current, std::chrono::system_clock::time_point now,
                                        const std::function<bool(const std::string&)>& remove) {
  // Sums all sizes, takes the lexically greatest name as newest, and keeps the earliest start text
  // per chain. Fixed-width timestamps make the string minimum the earliest time.
  std::int64_t total = 0;
  std::string newest;
  std::map<std::string, std::string> chainStart;
  for (const retentionEntry& r : records) {
    total += r.size;
    newest = std::max(newest, r.name);
    if (!r.signed_) continue;
    auto [it, inserted] = chainStart.emplace(r.chainID, r.start);
    if (!inserted) it->second = std::min(it->second, r.start);
  }
  auto sortKey = [&](const retentionEntry& r) {
    // Signed records sort by their chain's earliest start, so a chain's segments group together.
    // Unsigned ones sort by their name time, and a name without one gets an empty key and sorts
    // first. The '\0' separates the time from the chain id or name.
    std::string k = r.signed_ ? chainStart[r.chainID] : nameTime(r.name);
    k += '\0';
    k += r.signed_ ? r.chainID : r.name;
    return k;
  };
  std::vector<std::pair<std::string, retentionEntry>> keyed;
  keyed.reserve(records.size());
  for (retentionEntry& r : records) keyed.emplace_back(sortKey(r), std::move(r));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Inside one key, that is one chain, segments follow sequence number, then name.
    if (a.first != b.first) return a.first < b.first;
    if (a.second.seq != b.second.seq) return a.second.seq < b.second.seq;
    return a.second.name < b.second.name;
  });

  // Protected: the file being written, the newest name, unreadable files, and the segment the
  // signer is writing now.
  auto isProtected = [&](const retentionEntry& r) {
    if (r.name == current || r.name == newest || r.empty) return true;
    return s.signer && r.signed_ && r.chainID == s.signer->chainID && r.seq == s.signer->seq;
  };

  // Allows one file beyond maxFilesToKeep. With 10 records and maxFilesToKeep 5, excess is 4,
  // leaving 6. Protected files do not reduce excess, so more may stay.
  std::int64_t excess = static_cast<std::int64_t>(keyed.size()) - s.maxFilesToKeep - 1;
  std::vector<bool> removed(keyed.size(), false);
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    const retentionEntry& r = keyed[i].second;
    if (isProtected(r)) continue;
    bool old = false;
    // A file counts as old when the next file in order began more than maxAge before now, because
    // its own writing ended no later than that. The last file, or one whose successor's start
    // cannot be read, is never old.
    if (s.maxAge.count() > 0 && i + 1 < keyed.size()) {
      if (auto next = keyed[i + 1].second.began(s.localTime)) old = now - *next > s.maxAge;
    }
    // Re-checked on each step because total drops with every removal.
    const bool overBudget = s.maxTotalBytes > 0 && total > s.maxTotalBytes;
    if (excess > 0 || overBudget || old) {
      // A failed removal leaves excess and total unchanged, so later files may be removed in its
      // place.
      if (remove(r.name)) {
        removed[i] = true;
        --excess;
        total -= r.size;
      }
    }
  }

  std::vector<std::string> compress;
  if (!s.gzipOnRotation) return compress;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    const retentionEntry& r = keyed[i].second;
    // Compression candidates keep the sorted order, oldest first, and already-compressed names are
    // skipped.
    if (removed[i] || isProtected(r) || endsWithGz(r.name)) continue;
    compress.push_back(r.name);
  }
  return compress;
}

void fileCleaner(const std::string& linkPath, const std::vector<FileInfo>& candidates, const RetentionSettings& s,
                 std::chrono::system_clock::time_point now, TaskGroup& tasks) {
  char target[4096];
  const ssize_t n = ::readlink(linkPath.c_str(), target, sizeof target - 1);
  // readlink does not terminate the text, so exactly n bytes are used. On failure current is empty
  // and protects nothing by name.
  const std::string current = n > 0 ? baseName(std::string(target, static_cast<std::size_t>(n))) : std::string();
  std::vector<retentionEntry> records;
  records.reserve(candidates.size());
  for (const FileInfo& c : candidates) records.push_back(readRetentionEntry(s.logDir, c.name, c.size));
  const std::vector<std::string> compress = applyRetention(
      std::move(records), s, current, now, [&](const std::string& name) { return removeFinished(s.logDir, name); });
  for (const std::string& name : compress) {
    // Each task holds compressionLock for its whole run, so the tasks still compress one file at a
    // time.
    tasks.start([path = joinPath(s.logDir, name)] { tryGzipFile(path); });
  }
}

std::mutex& compressionLock() {
  // A function-local static, created on first use; C++ guarantees thread-safe initialisation.
  static std::mutex lock;
  return lock;
}

void tryGzipFile(const std::string& path) {
  const std::lock_guard lock(compressionLock());
  UniqueFd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return;
  mode_t mode = 0644;
  struct stat st {};
  // The permission bits of the original are copied; 0644 is used only when fstat fails.
  if (::fstat(in.get(), &st) == 0) mode = st.st_mode & 07777;
  const std::string tmp = path + ".gz.tmp";
  // A leftover temporary file (a crash, an overlapping pass) is removed;
  // unlink never follows a link, and O_EXCL refuses whatever appears at
  // the name in between.
  (void)::unlink(tmp.c_str());
  UniqueFd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out.valid()) return;
  (void)::fchmod(out.get(), mode);  // the creation mask must not narrow the bits

  bool ok = true;
  z_stream z{};
  // windowBits 16+15: a gzip wrapper; zlib writes no name and a zero time.
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) ok = false;
  // Two 64 KiB buffers live on the stack of the calling task.
  unsigned char ibuf[64 * 1024];
  unsigned char obuf[64 * 1024];
  bool end = false;
  while (ok && !end) {
    const ssize_t n = ::read(in.get(), ibuf, sizeof ibuf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    // A zero-byte read marks end of input, so this pass calls deflate with Z_FINISH and flushes
    // the trailer.
    end = n == 0;
    z.next_in = ibuf;
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = obuf;
      z.avail_out = sizeof obuf;
      const int r = deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
      if (r == Z_STREAM_ERROR) {
        ok = false;
        break;
      }
      const std::size_t produced = sizeof obuf - z.avail_out;
      if (produced > 0 && !writeAll(out.get(), std::string_view(reinterpret_cast<const char*>(obuf), produced))) {
        ok = false;
        break;
      }
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  // The data is synced before the rename, so the ".gz" is on disk before the plain file is
  // unlinked.
  if (ok && ::fsync(out.get()) != 0) ok = false;
  if (!out.close()) ok = false;
  // rename replaces any existing ".gz" in one step; only after it succeeds is the original
  // removed.
  if (ok && ::rename(tmp.c_str(), (path + ".gz").c_str()) == 0) {
    (void)::unlink(path.c_str());
    return;
  }
  (void)::unlink(tmp.c_str());
}

}  // namespace loglib::detail
