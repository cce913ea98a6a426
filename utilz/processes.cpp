/*
 * Runs a program, found on PATH or given by path, in its own folder with standard input from
 * /dev/null, and collects its standard output until it ends or a deadline passes. lookPath and
 * executable resolve bare names. ExecuteCommandEx makes three close-on-exec pipes before fork, so
 * the child only changes folder, redirects and execs, and it reports a failed step as a
 * ChildFailure on the status pipe. The parent reads that pipe first, and end of file there means
 * exec succeeded. It then polls both output pipes, draining standard error so the child does not
 * stall on a full pipe, and finally reaps the child, killing it at the deadline.
 */
#include "utilz/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace utilz {

namespace {

using Clock = std::chrono::steady_clock;

// Owns a file descriptor.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Both ends are close-on-exec, so descriptors the child does not dup2 onto 0 to 2 vanish at a
// successful exec; the status write end closes then, which gives the parent end of file.
struct Pipe {
  Fd read, write;
  bool open() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    read.fd = p[0];
    write.fd = p[1];
    return true;
  }
};

bool executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> lookPath(const std::string& name) {
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): read-only
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The <= lets a trailing colon yield one last empty entry: for "/bin:" the loop checks
  // "/bin/name" and then "./name", since an empty entry means the current folder.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (executable(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

CommandResult startError(std::string text) {
  CommandResult r;
  r.error = loglib::Error(std::move(text));
  return r;
}

// What the child reports through the error pipe when it cannot go on.
struct ChildFailure {
  int stage;  // 1: change of folder, 2: exec
  int err;
};

}  // namespace

CommandResult ExecuteCommandEx(std::chrono::nanoseconds timeout, const std::string& name,
                               const std::vector<std::string>& args) {
  // Taken first, so lookup and start-up count against the timeout.
  const auto deadline = Clock::now() + timeout;
  std::string program = name;
  std::string dir = ".";
  if (name.find('/') == std::string::npos) {
    auto found = lookPath(name);
    if (!found) return startError("exec: \"" + name + "\": executable file not found in $PATH");
    program = *found;
  } else {
    const std::size_t slash = name.rfind('/');
    // Worked: "/opt/x/run" gives "/opt/x", while "/run" has its slash at 0 and gives "/".
    dir = slash == 0 ? "/" : name.substr(0, slash);
  }

  std::vector<char*> argv;
  // argv[0] is the name as given, not the resolved path.
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  Pipe out, err, status;
  if (!out.open() || !err.open() || !status.open()) return startError("pipe: " + std::string(std::strerror(errno)));
  Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (devnull.fd < 0) return startError("open /dev/null: " + std::string(std::strerror(errno)));

  const pid_t pid = ::fork();
  if (pid < 0) return startError("fork/exec " + program + ": " + std::strerror(errno));
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    auto die = [&](int stage) {
      const ChildFailure f{stage, errno};
      (void)!::write(status.write.fd, &f, sizeof f);
      ::_exit(127);
    };
    if (dir != "." && ::chdir(dir.c_str()) != 0) die(1);
    if (::dup2(devnull.fd, STDIN_FILENO) < 0 || ::dup2(out.write.fd, STDOUT_FILENO) < 0 ||
        ::dup2(err.write.fd, STDERR_FILENO) < 0) {
      die(2);
    }
    ::execv(program.c_str(), argv.data());
    die(2);
  }
  // The parent's copies of the write ends must close, or the reads below would never see end of
  // file.
  out.write.reset();
  err.write.reset();
  status.write.reset();

  ChildFailure failure{};
  ssize_t got = 0;
  do {
    got = ::read(status.read.fd, &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  // A whole ChildFailure means chdir or exec failed; a read of 0 bytes means exec succeeded.
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    const std::string text = std::strerror(failure.err);
    if (failure.stage == 1) return startError("chdir " + dir + ": " + text);
    return startError("fork/exec " + program + ": " + text);
  }

  CommandResult r;
  bool killed = false;
  pollfd fds[2] = {{out.read.fd, POLLIN, 0}, {err.read.fd, POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    // Truncated to whole milliseconds, so less than 1 ms left counts as expired; each poll waits
    // at most 1 s.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && n > 0; ++i) {
      // A negative fd marks a finished stream, which poll skips; POLLHUP with no data left makes
      // read return 0, which retires the stream.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t k = ::read(fds[i].fd, buf, sizeof buf);
      if (k > 0) {
        if (i == 0) r.output.append(buf, static_cast<std::size_t>(k));  // standard error is dropped
      } else if (k == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int ws = 0;
  // A child that closed its output but keeps running is still bound by the
  // deadline.
  while (!killed) {
    // Polls every 2 ms rather than blocking, so the deadline still applies to a child that closed
    // its output.
    const pid_t w = ::waitpid(pid, &ws, WNOHANG);
    if (w == pid) break;
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    ::usleep(2000);
  }
  if (killed) ::waitpid(pid, &ws, 0);
  if (WIFEXITED(ws)) {
    r.exitCode = WEXITSTATUS(ws);
    if (r.exitCode != 0) r.error = loglib::Error("exit status " + std::to_string(r.exitCode));
  } else {
    r.exitCode = -1;
    // SIGKILL, from the deadline or from elsewhere, reads "signal: killed"; other signals use
    // strsignal's text, for example "Terminated".
    r.error = loglib::Error(std::string("signal: ") +
                            (WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL ? "killed" : ::strsignal(WTERMSIG(ws))));
  }
  return r;
}

}  // namespace utilz
