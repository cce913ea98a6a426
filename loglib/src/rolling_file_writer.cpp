#include "rolling_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace loglib::detail {

namespace {

constexpr std::size_t kPendingLimit = std::size_t{64} * 1024;

std::optional<unsigned long> positiveNumber(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  unsigned long v = 0;
  const char* end = text + std::char_traits<char>::length(text);
  auto r = std::from_chars(text, end, v);
  if (r.ec != std::errc() || r.ptr != end || v == 0) return std::nullopt;
  return v;
}

}  // namespace

namespace {
std::shared_ptr<const RollingFileWriter::Layout> makeLayout(RollingOptions options) {
  auto l = std::make_shared<RollingFileWriter::Layout>();
  l->dir = dirName(options.linkPath);
  const std::string base = baseName(options.linkPath);
  const std::size_t dot = base.rfind('.');
  l->stemBase = dot == std::string::npos ? base : base.substr(0, dot);
  l->ext = dot == std::string::npos ? "" : base.substr(dot);
  l->opt = std::move(options);
  return l;
}
}  // namespace

std::optional<std::pair<uid_t, gid_t>> sudoOwner() {
  if (::geteuid() != 0) return std::nullopt;
  const auto uid = positiveNumber(std::getenv("SUDO_UID"));  // NOLINT(concurrency-mt-unsafe)
  const auto gid = positiveNumber(std::getenv("SUDO_GID"));  // NOLINT(concurrency-mt-unsafe)
  if (!uid || !gid) return std::nullopt;
  return std::make_pair(static_cast<uid_t>(*uid), static_cast<gid_t>(*gid));
}

namespace {
std::shared_ptr<const RollingFileWriter::Layout> makeLayout(RollingOptions options);
}

RollingFileWriter::RollingFileWriter(RollingOptions options)
    : layout_(makeLayout(std::move(options))), opt_(layout_->opt), header_(opt_.header), dir_(layout_->dir) {}

RollingFileWriter::~RollingFileWriter() {
  std::lock_guard lock(mu_);
  (void)flushLocked();
}

Result<UniqueFd> RollingFileWriter::openTimestamped(std::string& name) {
  name = layout_->stemBase + "." + fileTimeStamp(opt_.clock->now(), opt_.localTime) + layout_->ext;
  const std::string path = joinPath(dir_, name);
  // O_NOFOLLOW: a link planted at the name makes the open fail; it is never
  // written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, opt_.fileMode);
  if (fd < 0) return std::unexpected(Error::fromErrno("open " + path, errno));
  return UniqueFd(fd);
}

Status RollingFileWriter::openFirst() {
  if (Status s = makeDirs(dir_, 0755); !s) return s;
  std::string name;
  auto fd = openTimestamped(name);
  if (!fd) return std::unexpected(fd.error());
  fd_ = std::move(*fd);
  current_ = name;
  size_ = 0;
  if (Status s = rotateLocked(/*cleanup=*/false); !s) return s;
  if (size_ == 0 && header_) {
    struct stat st {};
    if (::fstat(fd_.get(), &st) == 0) {
      auto h = header_(FileInfo{current_, static_cast<std::int64_t>(st.st_size), st.st_mtime});
      if (h && !h->empty() && writeAll(fd_.get(), *h)) size_ += static_cast<std::int64_t>(h->size());
    }
  }
  (void)replaceSymlink(current_, opt_.linkPath);
  // The pass starts once the link is in place, so that its owner change
  // applies to the link that stays.
  startCleanup();
  return {};
}

Status RollingFileWriter::rotateLocked(bool cleanup) {
  if (Status s = flushLocked(); !s) return s;
  std::string name;
  auto fd = openTimestamped(name);
  if (!fd && fd.error().is(ENOENT)) {
    (void)makeDirs(dir_, 0755);
    fd = openTimestamped(name);
  }
  if (!fd) return std::unexpected(fd.error());
  fd_ = std::move(*fd);  // closes the old file
  current_ = name;
  size_ = 0;
  if (header_) {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::unexpected(Error::fromErrno("stat " + current_, errno));
    auto h = header_(FileInfo{current_, static_cast<std::int64_t>(st.st_size), st.st_mtime});
    if (!h) return {};
    if (!h->empty()) {
      if (!writeAll(fd_.get(), *h)) return {};
      size_ += static_cast<std::int64_t>(h->size());
    }
  }
  if (cleanup) startCleanup();
  return {};
}

Status RollingFileWriter::flushLocked() {
  if (pending_.empty() || !fd_.valid()) return {};
  Status s = writeAll(fd_.get(), pending_);
  pending_.clear();
  if (pending_.capacity() > 4 * kPendingLimit) std::string().swap(pending_);
  return s;
}

Result<std::size_t> RollingFileWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (!fd_.valid()) {
    if (Status s = openFirst(); !s) {
      fd_.reset();
      return std::unexpected(s.error());
    }
  }
  pending_.append(bytes);
  size_ += static_cast<std::int64_t>(bytes.size());
  if (opt_.maxSize > 0 && size_ > opt_.maxSize) {
    if (Status s = rotateLocked(); !s) return std::unexpected(s.error());
  } else if (pending_.size() >= kPendingLimit) {
    if (Status s = flushLocked(); !s) return std::unexpected(s.error());
  }
  return bytes.size();
}

Status RollingFileWriter::endBatch() {
  std::lock_guard lock(mu_);
  return flushLocked();
}

void RollingFileWriter::setHeader(HeaderFunc header) {
  std::lock_guard lock(mu_);
  header_ = std::move(header);
}

Status RollingFileWriter::rotate() {
  std::lock_guard lock(mu_);
  if (!fd_.valid()) {
    Status s = openFirst();
    if (!s) fd_.reset();
    return s;
  }
  return rotateLocked();
}

Status RollingFileWriter::Close() {
  Status result;
  {
    std::lock_guard lock(mu_);
    result = flushLocked();
    if (Status s = fd_.close(); !s && result) result = s;
    current_.clear();
    size_ = 0;
  }
  // A process that exits right after closing must not leave a half-written
  // compression behind or skip the last pass.
  (void)tasks_->waitIdle(kTaskWait);
  return result;
}

std::string RollingFileWriter::currentName() const {
  std::lock_guard lock(mu_);
  return current_;
}

void RollingFileWriter::startCleanup() {
  {
    std::lock_guard lock(order_->state);
    order_->latest = current_;
    ++order_->requested;
  }
  tasks_->start([layout = layout_, tasks = tasks_, order = order_] {
    std::lock_guard running(order->run);
    {
      std::lock_guard lock(order->state);
      if (order->requested == order->done) return;  // a pass has run for the latest file
    }
    cleanupPass(*layout, *order, *tasks);
  });
}

void RollingFileWriter::cleanupPass(const Layout& l, PassOrder& order, TaskGroup& tasks) {
  // The pass answers every request made so far, so its listing must hold
  // every file those requests were made for: the listing comes first, then
  // the writer's latest file, and a listing without that file (the writer
  // rotated in between) is taken again. A listing that holds the latest file
  // holds every older one too, and nothing newer. Answering requests with a
  // stale listing left files that the count rule should have deleted.
  auto list = [&l] {
    std::unique_lock<std::mutex> quiet;
    if (l.opt.listingLock != nullptr) quiet = std::unique_lock(*l.opt.listingLock);
    return listFiles(l.dir);
  };
  Result<std::vector<DirEntry>> listing = list();
  std::string current;
  for (int attempt = 0;; ++attempt) {
    std::uint64_t requested = 0;
    {
      std::lock_guard lock(order.state);
      requested = order.requested;
      current = order.latest;
    }
    const bool complete =
        !listing || current.empty() ||
        std::any_of(listing->begin(), listing->end(), [&](const DirEntry& e) { return e.name == current; });
    if (complete) {
      std::lock_guard lock(order.state);
      order.done = requested;
      break;
    }
    if (attempt == kListingAttempts) break;  // the requests stay open for the next pass
    listing = list();
  }
  (void)replaceSymlink(current, l.opt.linkPath);
  if (l.opt.owner) {
    // Neither call follows a link at the name: the link itself, and the
    // file only if it still is a file.
    const auto [uid, gid] = *l.opt.owner;
    for (const std::string& path : {l.opt.linkPath, joinPath(l.dir, current)}) {
      int r = 0;
      do {
        r = ::fchownat(AT_FDCWD, path.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW);
      } while (r != 0 && errno == EINTR);
    }
  }
  if (!listing) return;
  const std::string linkBase = baseName(l.opt.linkPath);
  const std::string errorName = l.stemBase + ".error" + l.ext;
  const std::string prefix = l.stemBase + ".";
  std::vector<FileInfo> candidates;
  for (const DirEntry& e : *listing) {
    if (e.name == linkBase || e.name == errorName || !e.name.starts_with(prefix)) continue;
    if (!e.name.ends_with(l.ext) && !e.name.ends_with(l.ext + ".gz")) continue;
    candidates.push_back({e.name, e.size, e.mtimeSeconds});
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const FileInfo& a, const FileInfo& b) { return a.mtimeSeconds < b.mtimeSeconds; });
  if (l.opt.retention) {
    l.opt.retention(l.opt.linkPath, l.opt.backups, candidates, tasks);
    return;
  }
  // Without a retention callback only the newest file is kept, and never
  // the one being written, even when another shares its second.
  for (std::size_t i = 0; i + 1 < candidates.size(); ++i) {
    if (candidates[i].name == current) continue;
    (void)::unlink(joinPath(l.dir, candidates[i].name).c_str());
  }
}

}  // namespace loglib::detail
