// Client sockets whose connection attempts and writes another thread can
// break off at any moment. Nothing here has a time limit of its own: only a
// cancellation (or the operating system) ends a wait.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "file_util.h"
#include "loglib/error.h"

namespace loglib::detail {

// A one-way switch that wakes every wait of the sockets below that uses it.
// cancel() may be called from any thread, any number of times.
class Cancellation {
 public:
  Cancellation();
  void cancel() noexcept;
  [[nodiscard]] bool cancelled() const noexcept;
  // Becomes readable once cancelled; for poll.
  [[nodiscard]] int fd() const noexcept { return event_.get(); }

 private:
  UniqueFd event_;
  std::atomic<bool> flag_{false};
};

// Connects a socket of `network` ("tcp", "tcp4", "tcp6", "udp", "udp4",
// "udp6", "unix", "unixgram") to `address` ("host:port", "[v6]:port", or a
// socket path for the unix networks). Every address the host name resolves
// to is tried in turn. Fails at once when `cancel` is (or becomes) set.
// The socket is non-blocking and close-on-exec.
[[nodiscard]] Result<UniqueFd> dialSocket(std::string_view network, std::string_view address,
                                          const Cancellation& cancel);

// Writes all of `bytes` to a connected socket: on a stream the bytes in as
// many pieces as it takes, on a datagram socket as one datagram. Waits while
// the socket is full, until it has room or `cancel` is set.
[[nodiscard]] Status sendAll(int fd, std::string_view bytes, const Cancellation& cancel);

// Whether `network` names a stream transport ("tcp", "unix", ...).
[[nodiscard]] bool isStreamNetwork(std::string_view network) noexcept;

// Whether the other end has closed or reset a connected stream (or an error
// is pending on it). A syslog receiver never sends, so anything to read
// means the end of the connection. Does not wait.
[[nodiscard]] bool peerClosed(int fd) noexcept;

// The local address of a connected IP socket without its port ("10.0.0.5",
// "::1"); empty for other sockets.
[[nodiscard]] std::string localHost(int fd);

}  // namespace loglib::detail
