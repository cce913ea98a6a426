#include "installer/console/key_reader.h"

#include <fcntl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zarn::console {

namespace {

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) (void)::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Puts a terminal in raw mode for its lifetime and restores the settings it
// found, whichever way the scope is left.
class RawMode {
 public:
  explicit RawMode(int fd) noexcept : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &raw) == 0;
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  ~RawMode() {
    if (!active_) return;
    // Drop what a multi-byte key (an arrow, Escape sequences) left behind,
    // so it does not reach the shell after the installer ends.
    (void)::tcflush(fd_, TCIFLUSH);
    (void)::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  [[nodiscard]] bool active() const noexcept { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool terminalTypeKnown(const std::string& term) {
  if (term.empty()) return false;
  int err = 0;
  // setupterm keeps what it loads in cur_term; release it again so the
  // check leaves no state behind.
  TERMINAL* before = cur_term;
  const bool known = ::setupterm(term.c_str(), -1, &err) == 0 /* OK */ && err == 1;
  if (cur_term != before) {
    (void)::del_curterm(cur_term);
    (void)::set_curterm(before);
  }
  return known;
}

std::optional<unsigned char> TerminalKeyReader::readKey() {
  if (!terminalTypeKnown(term_)) return std::nullopt;
  Fd tty(::open(ttyPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.get() < 0) return std::nullopt;
  RawMode raw(tty.get());
  if (!raw.active()) return std::nullopt;
  unsigned char key = 0;
  while (true) {
    const ssize_t n = ::read(tty.get(), &key, 1);
    if (n == 1) return key;
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

}  // namespace zarn::console
