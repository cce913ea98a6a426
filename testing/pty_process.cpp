/*
 * Runs a test's child process with a pseudo-terminal as its controlling terminal, standard output
 * and standard error, and collects what it writes in output_. The constructor opens the pty pair
 * and records the terminal's first settings. It then forks, and the child starts a new session,
 * takes the slave as its terminal and execs the program with exactly the given environment.
 * Standard input is the pty, or a pipe the parent fills and closes right after the fork. readSome
 * is the one reader of the master side, and waitFor and wait build on it. reaped_ stops the
 * destructor from killing a child that wait already collected.
 */
#include "testing/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zarn::testing {

// For example, a normal exit(3) gives 3, and a child ended by SIGKILL gives -1.
int exitStatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

PtyProcess::PtyProcess(const Options& options) {
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
  // Read before the fork, so the child has not yet changed any mode.
  initial_ = settings();
  int in[2] = {-1, -1};
  if (options.stdinData && ::pipe(in) != 0) std::abort();

  // Built before fork from pointers into options' strings, so the child needs no allocation before
  // execve.
  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  // setsid comes first: only a session leader without a terminal can take one with TIOCSCTTY.
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, STDOUT_FILENO);
    ::dup2(slave_, STDERR_FILENO);
    if (options.stdinData) {
      ::dup2(in[0], STDIN_FILENO);
      ::close(in[1]);
    } else {
      ::dup2(slave_, STDIN_FILENO);
    }
    ::close(master_);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent writes all of stdinData and closes its write end, so the child reads end of input
  // after the data.
  if (options.stdinData) {
    ::close(in[0]);
    (void)::write(in[1], options.stdinData->data(), options.stdinData->size());
    ::close(in[1]);
  }
}

// Kills and reaps only a child that wait has not collected, then closes both pty ends.
PtyProcess::~PtyProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

// Returns false on timeout, poll error or end of output. Each call appends at most 4096 bytes.
bool PtyProcess::readSome(std::chrono::milliseconds timeout) {
  pollfd p{master_, POLLIN, 0};
  const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (r <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) return false;  // EIO once every slave side is closed
  output_.append(buf, static_cast<std::size_t>(n));
  return true;
}

// Searches what was already read first, so a needle seen earlier returns true at once. Each read
// gets only the time left until the deadline.
bool PtyProcess::waitFor(const std::string& needle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (output_.find(needle) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(left)) return false;
  }
  return true;
}

// Checks the slave's local flags every 2 ms. ICANON cleared means the child switched the terminal
// to non-canonical input.
bool PtyProcess::waitForRawMode(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if ((settings().c_lflag & ICANON) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Bytes written to the master side arrive as keyboard input to a child whose standard input is the
// pty.
void PtyProcess::type(const std::string& bytes) { (void)::write(master_, bytes.data(), bytes.size()); }

// Checks the child with WNOHANG and reads output for up to 20 ms between checks, so a child
// blocked on a full pty can go on. At the deadline the child is killed with SIGKILL, and the
// result is -1.
int PtyProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    readSome(std::chrono::milliseconds(20));
  }
  reaped_ = true;
  // After reaping, reads whatever is still buffered until nothing is ready.
  while (readSome(std::chrono::milliseconds(0))) {
  }
  return exitStatusOf(status);
}

// Reads from the slave kept open by the test. If tcgetattr fails, a zeroed termios is returned.
termios PtyProcess::settings() const {
  termios t{};
  (void)::tcgetattr(slave_, &t);
  return t;
}

}  // namespace zarn::testing
