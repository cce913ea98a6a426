// Receivers of the test's own for the syslog destination: UDP and TCP on
// loopback, and a Unix datagram socket in a folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "file_util.h"

namespace loglib::testing {

using detail::UniqueFd;

inline bool readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

// A socket bound to 127.0.0.1 on a port the system picks.
inline UniqueFd loopbackSocket(int type, std::uint16_t& port) {
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error(std::string("loopback socket: ") + std::strerror(errno));
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// One datagram, or nothing within `timeout`.
inline std::optional<std::string> receiveDatagram(int fd, std::chrono::milliseconds timeout) {
  if (!readable(fd, timeout)) return std::nullopt;
  std::string buf(70000, '\0');
  const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
  if (n < 0) return std::nullopt;
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

class UdpReceiver {
 public:
  UdpReceiver() : fd_(loopbackSocket(SOCK_DGRAM, port_)) {}
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return receiveDatagram(fd_.get(), timeout);
  }

 private:
  std::uint16_t port_ = 0;
  UniqueFd fd_;
};

class UnixDatagramReceiver {
 public:
  explicit UnixDatagramReceiver(std::string path) : path_(std::move(path)) {
    fd_ = UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error(std::string("bind ") + path_ + ": " + std::strerror(errno));
    }
  }
  std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return receiveDatagram(fd_.get(), timeout);
  }

 private:
  std::string path_;
  UniqueFd fd_;
};

// A TCP listener on loopback. `receiveBuffer` (when non-zero) is the size of
// the receive buffer of every accepted connection.
class TcpListener {
 public:
  explicit TcpListener(int backlog = 16, int receiveBuffer = 0) : fd_(loopbackSocket(SOCK_STREAM, port_)) {
    if (receiveBuffer > 0) {
      (void)::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    if (::listen(fd_.get(), backlog) != 0) throw std::runtime_error("listen");
  }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // The next connection, or an invalid one when none comes within `timeout`.
  UniqueFd accept(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    if (!readable(fd_.get(), timeout)) return UniqueFd();
    return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  std::uint16_t port_ = 0;
  UniqueFd fd_;
};

// Reads from a stream until `lines` line feeds have arrived, the peer closes,
// or nothing comes for `timeout`.
inline std::string readLines(int fd, int lines, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  std::string got;
  char buf[65536];
  while (lines > 0 && readable(fd, timeout)) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) lines -= buf[i] == '\n' ? 1 : 0;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Reads and drops everything until the peer closes; false when the
// connection is still open after `timeout` of silence.
inline bool drainUntilClosed(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  char buf[65536];
  while (readable(fd, timeout)) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

}  // namespace loglib::testing
