/*
 * Copies files into place through a temporary sibling that is renamed over the destination, so the
 * destination either keeps its old content or receives the complete new one. Payload files move
 * through PayloadFile::copyTo in 32 KiB kernel chunks, switching to pread and write through a
 * buffer when the kernel refuses, and each chunk is counted on a progress bar. Host files move
 * through copy_file_range, then sendfile. Failures are logged under a fixed tag and returned;
 * installFiles turns any of them into an error block and fail(). PendingFile owns the temporary
 * descriptor and name, and the rename happens only in commit().
 */
#include "installer/steps/files.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "installer/steps/progress_bar.h"

namespace zarn {

namespace {

// One fixed tag per kind of failed call.
constexpr std::string_view kTagOpenPayload = "payload.open";
constexpr std::string_view kTagPayloadSize = "payload.size";
constexpr std::string_view kTagCreateDestination = "file.create";
constexpr std::string_view kTagChunkCopy = "file.copyChunks";
constexpr std::string_view kTagOpenSource = "file.open";
constexpr std::string_view kTagFileCopy = "file.copyRange";
// 32 KiB is used both as the kernel chunk limit and as the buffer size, so each bar step is at
// most 32768 bytes.
constexpr std::size_t kChunk = std::size_t{32} * 1024;

// Owns a descriptor.
struct Fd {
  // -1 means no descriptor; a failed open's -1 is stored as it is and the destructor skips it.
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A destination written under a temporary name beside it and moved into
// place by commit(); removed again if never committed.
class PendingFile {
 public:
  // Stats the destination first. A folder is refused with EISDIR. An existing file lends its
  // permission bits (mode & 07777, e.g. 0755 stays 0755), and a missing one gets newFileMode.
  static loglib::Result<PendingFile> create(const std::string& destination) {
    mode_t mode = newFileMode;
    bool keep = false;
    struct stat st {};
    if (::stat(destination.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return std::unexpected(loglib::Error::fromErrno("open " + destination, EISDIR));
      mode = st.st_mode & 07777;
      keep = true;
    }
    // Seeded once per thread. Names take a number below one billion, e.g. zarn.tmp-123456789
    // beside the daemon path.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::string tmp = destination + ".tmp-" + std::to_string(rng() % 1000000000);
      // O_EXCL makes creation fail with EEXIST on any existing name, so a leftover temporary from
      // another run is never opened or overwritten.
      const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      // A clash retries with a fresh number. After eight clashes in a row, create gives up with
      // the "no free temporary name" error.
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return std::unexpected(loglib::Error::fromErrno("open " + destination, errno));
      if (keep) (void)::fchmod(fd, mode);  // an existing file keeps its mode, umask or not
      return PendingFile(fd, tmp, destination);
    }
    return loglib::fail("open " + destination + ": no free temporary name");
  }
  // The moved-from object gets fd -1, so its destructor never closes the descriptor now owned
  // here.
  PendingFile(PendingFile&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)), tmp_(std::move(o.tmp_)), destination_(std::move(o.destination_)) {}
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Without commit(), tmp_ still names the partial temporary, so it is unlinked. After commit the
  // name is empty and the renamed file stays.
  ~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) (void)::unlink(tmp_.c_str());
  }
  [[nodiscard]] int fd() const { return fd_; }

  loglib::Status commit() {
    // fd_ is cleared before close, so the destructor never closes the descriptor a second time,
    // even when close reports an error.
    const int fd = std::exchange(fd_, -1);
    // EINTR from close counts as closed. Any other close error stops before the rename, and the
    // destructor then unlinks the temporary.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(loglib::Error::fromErrno("close " + tmp_, errno));
    // rename replaces the name atomically; a running daemon keeps its old
    // file until it exits.
    if (::rename(tmp_.c_str(), destination_.c_str()) != 0) {
      return std::unexpected(loglib::Error::fromErrno("rename " + tmp_ + " " + destination_, errno));
    }
    // Clearing the name stops the destructor from unlinking. After a rename failure the name is
    // kept, so the temporary is removed.
    tmp_.clear();
    return {};
  }

 private:
  PendingFile(int fd, std::string tmp, std::string destination)
      : fd_(fd), tmp_(std::move(tmp)), destination_(std::move(destination)) {}
  int fd_;
  std::string tmp_;
  std::string destination_;
};

// Loops because write may accept fewer than n bytes. EINTR repeats the same call, and p and n move
// on by exactly what was written.
loglib::Status writeAll(int fd, const char* p, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return std::unexpected(loglib::Error::fromErrno("write " + path, errno));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// The whole source into the destination, in the kernel where it can.
loglib::Status kernelCopy(int in, int out, const std::string& source) {
  bool fallback = false;
  while (!fallback) {
    // With null offsets both file positions advance, so each call continues where the last one
    // stopped. Up to 1 GiB is moved per call, and 0 means the source is exhausted.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These errno values mean copy_file_range cannot serve this pair of files. Any other errno is
    // returned as a copy failure.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
      fallback = true;
      break;
    }
    return std::unexpected(loglib::Error::fromErrno("copy " + source, errno));
  }
  // sendfile starts from the current positions, so bytes already moved by copy_file_range are not
  // copied twice.
  while (true) {
    const ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
    if (n == 0) return {};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(loglib::Error::fromErrno("copy " + source, errno));
  }
}

// The destination under its temporary name; a failure is logged with the
// tag every routine shares for it.
loglib::Result<PendingFile> createDestination(const Host& host, std::string_view fn, const std::string& destination) {
  auto dst = PendingFile::create(destination);
  if (!dst) {
    host.err(fn)
        .Tag(kTagCreateDestination)
        .Error(dst.error())
        .Comment("Error creating destination file %s", destination)
        .Write();
  }
  return dst;
}

}  // namespace

loglib::Status copyFileWithProgress(const Host& host, const PayloadTree& tree, const std::string& name,
                                    const std::string& destination) {
  constexpr std::string_view fn = "copyFileWithProgress";
  EntryExit guard(host, EntryExit::Level::trace, "installer", fn, {}, {{"src", name}, {"dst", destination}});
  auto src = tree.openFile(name);
  if (!src) {
    host.err(fn).Tag(kTagOpenPayload).Error(src.error()).Comment("Error opening source file %s", name).Write();
    return std::unexpected(src.error());
  }
  // Checked before the destination is created, so a refused size leaves no temporary file behind.
  const std::int64_t size = src->size();
  if (size < 0) {
    const loglib::Error e("stat " + name + ": invalid size");
    host.err(fn).Tag(kTagPayloadSize).Error(e).Comment("Error getting source file info").Write();
    return std::unexpected(e);
  }
  auto dst = createDestination(host, fn, destination);
  // createDestination has already logged the failure, so the error is only passed up.
  if (!dst) return std::unexpected(dst.error());
  // The bar's total is the entry's size, and each chunk adds the count actually moved.
  ProgressBar bar(host.console, copyDescription(name), size, stdoutColumns);
  loglib::Status result;
  std::vector<char> buf(kChunk);
  // In the kernel while it can; through the buffer otherwise. Either way
  // in chunks of at most 32 KiB, each counted on the bar.
  bool inKernel = true;
  while (true) {
    if (inKernel) {
      // nullopt means the kernel refuses this pair. inKernel then turns false and the same
      // iteration falls through to read(), which continues from the same position.
      auto copied = src->copyTo(dst->fd(), kChunk);
      if (copied) {
        // An engaged result holding an error is a real failure that ends the copy; it is not a cue
        // to switch paths.
        if (!*copied) {
          result = std::unexpected(copied->error());
          break;
        }
        if (**copied == 0) break;
        bar.add(static_cast<std::int64_t>(**copied));
        continue;
      }
      inKernel = false;
    }
    // Example: a 70000-byte entry read this way takes reads of 32768, 32768 and 4464 bytes, then a
    // 0 that ends the loop.
    auto n = src->read(buf.data(), buf.size());
    if (!n) {
      result = std::unexpected(n.error());
      break;
    }
    if (*n == 0) break;
    bar.add(static_cast<std::int64_t>(*n));
    if (auto w = writeAll(dst->fd(), buf.data(), *n, destination); !w) {
      result = w;
      break;
    }
  }
  // Only a fully copied file is committed. After any failure, dst leaves scope uncommitted and its
  // temporary is unlinked.
  if (result) result = dst->commit();
  // One entry under the chunk-copy tag covers read, write and commit failures alike.
  if (!result) host.err(fn).Tag(kTagChunkCopy).Error(result.error()).Comment("Error copying file").Write();
  // The bar is finished on success and failure alike, after any error entry.
  bar.finish();
  return result;
}

loglib::Status copyLocalFile(const Host& host, const std::string& source, const std::string& destination) {
  constexpr std::string_view fn = "copyLocalFile";
  EntryExit guard(host, EntryExit::Level::trace, "installer", fn, {}, {{"src", source}, {"dst", destination}});
  // Fd closes the source on every return path.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) {
    const auto e = loglib::Error::fromErrno("open " + source, errno);
    host.err(fn).Tag(kTagOpenSource).Error(e).Comment("Error opening source file %s", source).Write();
    return std::unexpected(e);
  }
  auto dst = createDestination(host, fn, destination);
  if (!dst) return std::unexpected(dst.error());
  // On a copy or commit failure, the temporary is removed by PendingFile's destructor when dst
  // leaves scope.
  loglib::Status result = kernelCopy(in.fd, dst->fd(), source);
  if (result) result = dst->commit();
  if (!result) host.err(fn).Tag(kTagFileCopy).Error(result.error()).Comment("Error copying file content").Write();
  return result;
}

loglib::Status sysChmodPlusX(const Host& host, const std::string& path) {
  EntryExit guard(host, EntryExit::Level::trace, "installer", "sysChmodPlusX", {}, {{"file", path}});
  // chmod is not reduced by the umask, so the file ends with exactly executableMode. No log entry
  // is written here; the caller logs the failure.
  if (::chmod(path.c_str(), executableMode) != 0)
    return std::unexpected(loglib::Error::fromErrno("chmod " + path, errno));
  return {};
}

void installFiles(const Host& host, const PayloadTree& tree) {
  constexpr std::string_view fn = "installFiles";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, "Installing ZARN files from embedded filesystem");
  auto status = host.status();
  host.dbg(fn).Str("file", eulaFileName).Str("destination", eulaPath).Comment("Copying ZARN EULA file").Write();
  if (auto s = copyFileWithProgress(host, tree, std::string(eulaFileName), std::string(eulaPath)); !s) {
    host.err(fn).Str("file", eulaFileName).Error(s.error()).Comment("Error copying ZARN EULA file").Write();
    status.error();
    status.reason({"Unable to install file:", eulaFileName});
    status.reason({"Reason:", s.error().message()});
    // fail() flushes the log and exits with status 1, so no later copy runs after a failure.
    fail(host.log);
  }
  host.dbg(fn).Str("file", daemonFileName).Str("destination", daemonPath).Comment("Copying ZARN daemon binary").Write();
  if (auto s = copyFileWithProgress(host, tree, std::string(daemonFileName), std::string(daemonPath)); !s) {
    host.err(fn).Str("file", daemonFileName).Error(s.error()).Comment("Error copying ZARN daemon binary").Write();
    status.error();
    status.reason({"Unable to install file:", daemonFileName});
    status.reason({"Reason:", s.error().message()});
    fail(host.log);
  }
  // Needed because a new payload file gets newFileMode less the umask, or the replaced file's old
  // bits, and neither needs to include execute.
  if (auto s = sysChmodPlusX(host, std::string(daemonPath)); !s) {
    host.err(fn)
        .Str("file", daemonFileName)
        .Error(s.error())
        .Comment("Error setting execute permission on ZARN daemon binary")
        .Write();
    status.error();
    status.reason({"Unable to set execute permission on:", daemonFileName});
    status.reason({"Reason:", s.error().message()});
    fail(host.log);
  }
  host.inf(fn).Comment("All ZARN files installed successfully").Write();
}

}  // namespace zarn
