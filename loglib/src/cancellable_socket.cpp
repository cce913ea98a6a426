/*
 * Opens non-blocking client sockets for IP and unix networks and writes to them. Every blocking
 * wait is a poll over both the socket and the Cancellation's eventfd, so a cancel() from another
 * thread ends it at once. dialSocket parses the network name, then dialUnix or dialIp creates the
 * socket and passes each address to connectOne. connectOne starts connect, waits in waitFor for
 * writability and reads SO_ERROR for the result. Cancellation keeps an atomic flag, checked before
 * each attempt, and an eventfd, which wakes a poll that is already running.
 */
#include "cancellable_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace loglib::detail {

namespace {

// Every cancellation failure pairs this message with ECANCELED, which is how dialIp tells a
// cancellation apart from a failed address.
constexpr std::string_view kCancelled = "operation was canceled";

struct Network {
  int family = AF_UNSPEC;
  int type = SOCK_STREAM;
  bool unix = false;
};

// Fills `out` from a network name, and the suffix then narrows the family: "tcp6" gives AF_INET6
// with SOCK_STREAM, while "unix" ends with neither digit and keeps AF_UNIX. Any other name returns
// false and leaves `out` unchanged.
bool parseNetwork(std::string_view n, Network& out) {
  if (n == "tcp" || n == "tcp4" || n == "tcp6")
    out = {AF_UNSPEC, SOCK_STREAM, false};
  else if (n == "udp" || n == "udp4" || n == "udp6")
    out = {AF_UNSPEC, SOCK_DGRAM, false};
  else if (n == "unix")
    out = {AF_UNIX, SOCK_STREAM, true};
  else if (n == "unixgram")
    out = {AF_UNIX, SOCK_DGRAM, true};
  else
    return false;
  if (n.ends_with('4')) out.family = AF_INET;
  if (n.ends_with('6')) out.family = AF_INET6;
  return true;
}

// Splits "host:port" and "[v6]:port".
bool splitHostPort(std::string_view address, std::string& host, std::string& port) {
  // The last colon splits off the port, so "[::1]:514" splits before 514; a bare "::1:514" is
  // refused below because its host part still holds a colon.
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view h = address.substr(0, colon);
  if (h.starts_with('[')) {
    if (!h.ends_with(']')) return false;
    // Removes the brackets, so "[::1]" becomes "::1".
    h = h.substr(1, h.size() - 2);
  } else if (h.find(':') != std::string_view::npos) {
    return false;
  }
  host = std::string(h);
  port = std::string(address.substr(colon + 1));
  // An empty host such as ":514" is accepted, and dialIp then passes null to getaddrinfo; an empty
  // port fails.
  return !port.empty();
}

// Waits until `fd` has `events` or the cancellation is set.
Status waitFor(int fd, short events, const Cancellation& cancel) {
  // The second entry watches the eventfd, which becomes readable once cancel() has written to it;
  // the timeout of -1 leaves only events, cancellation or an error to end the wait.
  pollfd fds[2] = {{fd, events, 0}, {cancel.fd(), POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::fromErrno("poll", errno));
    }
    // Cancellation is tested first, so it wins when both are ready. Any revents on the socket,
    // including POLLERR or POLLHUP, count as ready; connectOne then reads the outcome from
    // SO_ERROR.
    if ((fds[1].revents & POLLIN) != 0) return fail(std::string(kCancelled), ECANCELED);
    if (fds[0].revents != 0) return {};
  }
}

// Connects `fd` (non-blocking) to `addr`, waiting for a stream's handshake.
Status connectOne(int fd, const sockaddr* addr, socklen_t len, const Cancellation& cancel) {
  if (cancel.cancelled()) return fail(std::string(kCancelled), ECANCELED);
  if (::connect(fd, addr, len) == 0) return {};
  // A non-blocking connect normally returns EINPROGRESS. EINTR is handled the same way, because
  // the connection goes on in the background and its completion shows as writability.
  if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(Error::fromErrno("connect", errno));
  if (Status s = waitFor(fd, POLLOUT, cancel); !s) return s;
  int err = 0;
  socklen_t errLen = sizeof err;
  // If getsockopt itself fails, its errno is reported as the connect error.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) err = errno;
  if (err != 0) return std::unexpected(Error::fromErrno("connect", err));
  return {};
}

Result<UniqueFd> dialUnix(const Network& net, std::string_view path, const Cancellation& cancel) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room in sun_path, and the length given to connect counts only the path
  // bytes after sun_family.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return fail("socket path too long or empty", EINVAL);
  std::memcpy(addr.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, net.type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(Error::fromErrno("socket", errno));
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  if (Status s = connectOne(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len, cancel); !s) {
    return std::unexpected(s.error());
  }
  return fd;
}

Result<UniqueFd> dialIp(const Network& net, std::string_view address, const Cancellation& cancel) {
  std::string host;
  std::string port;
  // The network's family and socket type are passed as hints, so "tcp4" resolves only to IPv4
  // addresses.
  if (!splitHostPort(address, host, port)) return fail("address " + std::string(address) + ": missing port in address");
  addrinfo hints{};
  hints.ai_family = net.family;
  hints.ai_socktype = net.type;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return fail("lookup " + host + ": " + ::gai_strerror(rc));
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  // Keeps the failure of the most recent address, which is returned when no address connects.
  Error last("no address to connect to");
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (!fd.valid()) {
      last = Error::fromErrno("socket", errno);
      continue;
    }
    Status s = connectOne(fd.get(), ai->ai_addr, ai->ai_addrlen, cancel);
    if (s) return fd;
    // A cancellation stops the loop instead of moving on to the next address.
    if (s.error().errnoValue() == ECANCELED) return std::unexpected(s.error());
    last = s.error();
  }
  return std::unexpected(last);
}

}  // namespace

// The counter starts at zero, so poll sees the eventfd readable only after cancel() has written to
// it.
Cancellation::Cancellation() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Cancellation::cancel() noexcept {
  // The flag is stored before the write, so a thread woken by the eventfd finds cancelled()
  // already true.
  flag_.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  // The counter only grows; a full counter is already readable.
  (void)!::write(event_.get(), &one, sizeof one);
}

bool Cancellation::cancelled() const noexcept { return flag_.load(std::memory_order_acquire); }

Result<UniqueFd> dialSocket(std::string_view network, std::string_view address, const Cancellation& cancel) {
  const std::string what = "dial " + std::string(network) + " " + std::string(address);
  Network net;
  if (!parseNetwork(network, net)) return fail(what + ": unknown network " + std::string(network));
  // A cancelled dial fails here, before any lookup or socket is made.
  if (cancel.cancelled()) return fail(what + ": " + std::string(kCancelled), ECANCELED);
  Result<UniqueFd> fd = net.unix ? dialUnix(net, address, cancel) : dialIp(net, address, cancel);
  // Failures are prefixed with `what`, for example "dial tcp host:514".
  if (!fd) return std::unexpected(Error::wrap(what, fd.error()));
  return fd;
}

Status sendAll(int fd, std::string_view bytes, const Cancellation& cancel) {
  while (true) {
    if (cancel.cancelled()) return fail("write: " + std::string(kCancelled), ECANCELED);
    // MSG_NOSIGNAL makes a closed peer return EPIPE instead of raising SIGPIPE. A datagram send is
    // taken whole, so a datagram socket leaves the loop after one successful send.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      // An empty `bytes` still makes one send call, which returns 0 and ends the loop here.
      if (bytes.empty()) return {};
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(Error::fromErrno("write", errno));
    // The send buffer is full, so this waits until it has room or `cancel` is set, then sends the
    // remainder.
    if (Status s = waitFor(fd, POLLOUT, cancel); !s) return std::unexpected(Error::wrap("write", s.error()));
  }
}

bool isStreamNetwork(std::string_view network) noexcept {
  Network net;
  return parseNetwork(network, net) && net.type == SOCK_STREAM;
}

bool peerClosed(int fd) noexcept {
  // The zero timeout means this never waits. Any revents, whether data, POLLRDHUP, POLLERR or
  // POLLHUP, counts as closed, while a failing poll gives false.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && p.revents != 0;
}

std::string localHost(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // Returns empty when getsockname fails or when the family is neither IPv4 nor IPv6, as with a
  // unix socket.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) == nullptr) return {};
  } else if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    if (::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text) == nullptr) return {};
  } else {
    return {};
  }
  return text;
}

}  // namespace loglib::detail
