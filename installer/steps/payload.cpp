/*
 * Reads the payload appended to the installer executable. open() checks the 24-byte trailer at the
 * end of the file, reads the index it points to and parses each line into a name, size and offset.
 * Every PayloadTree and PayloadFile derived from it shares one descriptor through a shared_ptr
 * that closes it when the last holder goes. Data is read at absolute offsets with pread or
 * copy_file_range on an explicit input offset, so nothing relies on the descriptor's file position
 * and each PayloadFile keeps its own pos_.
 */
#include "installer/steps/payload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace zarn {

namespace {

std::uint64_t readLe64(const char* p) {
  std::uint64_t v = 0;
  // Little-endian: byte 7 is shifted in first and ends up highest. Bytes 01 00 00 00 00 00 00 00
  // give 1.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

loglib::Status preadAll(int fd, char* buf, std::size_t len, std::int64_t offset) {
  while (len > 0) {
    const ssize_t n = ::pread(fd, buf, len, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(loglib::Error::fromErrno("read payload", errno));
    // A zero read before len bytes means the file is shorter than the trailer or index claims.
    if (n == 0) return loglib::fail("read payload: unexpected end of file");
    buf += n;
    len -= static_cast<std::size_t>(n);
    offset += n;
  }
  return {};
}

}  // namespace

loglib::Result<std::size_t> PayloadFile::read(char* buf, std::size_t len) {
  // left is what remains of this entry. Reads are clipped to it so they never run into the next
  // file or the index.
  const std::int64_t left = size_ - pos_;
  if (left <= 0) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(len)));
  while (true) {
    // The offset is absolute in the executable: entry start plus bytes already consumed. A short
    // read is returned as it is, and the caller loops.
    const ssize_t n = ::pread(*fd_, buf, want, offset_ + pos_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(loglib::Error::fromErrno("read payload", errno));
    if (n == 0) return loglib::fail("read payload: unexpected end of file");
    pos_ += n;
    return static_cast<std::size_t>(n);
  }
}

std::optional<loglib::Result<std::size_t>> PayloadFile::copyTo(int outFd, std::size_t len) {
  const std::int64_t left = size_ - pos_;
  if (left <= 0) return loglib::Result<std::size_t>(0);
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(len)));
  while (true) {
    // The explicit input offset leaves the descriptor's position alone; only the output side
    // advances.
    loff_t in = offset_ + pos_;
    const ssize_t n = ::copy_file_range(*fd_, &in, outFd, nullptr, want, 0);
    if (n < 0 && errno == EINTR) continue;
    // Returned before pos_ moves, so read() resumes at the same byte.
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) return std::nullopt;
    if (n < 0) return loglib::Result<std::size_t>(std::unexpected(loglib::Error::fromErrno("copy payload", errno)));
    if (n == 0) return loglib::Result<std::size_t>(loglib::fail("read payload: unexpected end of file"));
    pos_ += n;
    return loglib::Result<std::size_t>(static_cast<std::size_t>(n));
  }
}

loglib::Result<PayloadTree> PayloadTree::open(const std::string& path) {
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return std::unexpected(loglib::Error::fromErrno("open " + path, errno));
  // The deleter closes the descriptor when the last tree or file holding it goes. Every early
  // return below closes it too.
  auto fd = std::shared_ptr<const int>(new int(raw), [](const int* p) {
    ::close(*p);
    delete p;
  });
  struct stat st {};
  if (::fstat(raw, &st) != 0) return std::unexpected(loglib::Error::fromErrno("stat " + path, errno));
  // A file smaller than the trailer cannot carry a payload.
  if (st.st_size < static_cast<off_t>(kPayloadTrailerSize)) return loglib::fail(path + ": no payload");
  char trailer[kPayloadTrailerSize];
  if (auto s = preadAll(raw, trailer, sizeof trailer, st.st_size - static_cast<off_t>(sizeof trailer)); !s) {
    return std::unexpected(s.error());
  }
  // The magic fills trailer bytes 0 to 7; the index offset and size follow at 8 and 16.
  if (std::string_view(trailer, kPayloadMagic.size()) != kPayloadMagic) return loglib::fail(path + ": no payload");
  const std::uint64_t indexOffset = readLe64(trailer + 8);
  const std::uint64_t indexSize = readLe64(trailer + 16);
  // The index is capped at 1 MiB (1 << 20) and must end inside the file; both are checked before
  // the buffer is allocated.
  if (indexSize > (1U << 20) || indexOffset + indexSize > static_cast<std::uint64_t>(st.st_size)) {
    return loglib::fail(path + ": damaged payload index");
  }
  std::string index(indexSize, '\0');
  if (auto s = preadAll(raw, index.data(), index.size(), static_cast<std::int64_t>(indexOffset)); !s) {
    return std::unexpected(s.error());
  }
  auto entries = std::make_shared<std::map<std::string, Entry, std::less<>>>();
  std::size_t pos = 0;
  while (pos < index.size()) {
    std::size_t nl = index.find('\n', pos);
    if (nl == std::string::npos) nl = index.size();
    const std::string_view line(index.data() + pos, nl - pos);
    pos = nl + 1;
    // A line missing either tab fails the whole open. After the final newline pos equals the size,
    // so no empty line is parsed.
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = line.find('\t', t1 + 1);
    if (t1 == std::string_view::npos || t2 == std::string_view::npos)
      return loglib::fail(path + ": damaged payload index");
    Entry e;
    // from_chars results are not checked; text that does not parse leaves the field at 0.
    std::from_chars(line.data() + t1 + 1, line.data() + t2, e.size);
    std::from_chars(line.data() + t2 + 1, line.data() + line.size(), e.offset);
    // Entry data must end at or before the index. With the index at 5000, an entry at offset 4000
    // of size 1200 is refused.
    if (e.offset < 0 || e.size < 0 || static_cast<std::uint64_t>(e.offset + e.size) > indexOffset) {
      return loglib::fail(path + ": damaged payload index");
    }
    // emplace keeps the first entry when a name repeats.
    entries->emplace(std::string(line.substr(0, t1)), e);
  }
  PayloadTree tree;
  tree.fd_ = std::move(fd);
  tree.entries_ = std::move(entries);
  return tree;
}

loglib::Result<PayloadTree> PayloadTree::sub(std::string_view dir) const {
  // Prefixes accumulate: sub("data") then sub("linux_amd64") gives "data/linux_amd64/".
  const std::string prefix = prefix_ + std::string(dir) + "/";
  for (const auto& [name, e] : *entries_) {
    if (name.starts_with(prefix)) {
      // The copy shares the descriptor and the index; only prefix_ differs.
      PayloadTree t = *this;
      t.prefix_ = prefix;
      return t;
    }
  }
  return loglib::fail("sub " + std::string(dir) + ": file does not exist", ENOENT);
}

loglib::Result<PayloadFile> PayloadTree::openFile(std::string_view name) const {
  // Names are looked up under the tree's prefix, and only an exact full path matches.
  auto it = entries_->find(prefix_ + std::string(name));
  if (it == entries_->end()) return loglib::fail("open " + std::string(name) + ": file does not exist", ENOENT);
  return PayloadFile(fd_, it->second.offset, it->second.size);
}

}  // namespace zarn
