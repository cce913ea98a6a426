// Destination 4: every line to a syslog receiver over UDP, TCP or a local
// socket, as one message (see syslog_message.h).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "cancellable_socket.h"
#include "loglib/clock.h"
#include "loglib/writer.h"

namespace loglib::detail {

struct SyslogOptions {
  std::string network;  // "udp", "tcp", "unix", "unixgram", ...
  std::string address;  // "host:port", or a socket path beginning with "/"
  std::string tag;
  std::string marker;
};

// Opens nothing until the first line. A line is sent on the current
// connection; when there is none, or the write fails, the writer connects
// (again) and sends it once more; a second failure loses the line. The host
// part of the messages is the local address of the first connection.
//
// WriteEntry and Close are called from the AsyncWriter's task; Interrupt from
// any thread at any moment: it breaks off a connection attempt or a write in
// progress, and every later attempt fails at once. Interrupted and closed
// are final.
class SyslogWriter final : public EntryWriter, public Interrupter {
 public:
  SyslogWriter(SyslogOptions options, std::shared_ptr<const Clock> clock);
  ~SyslogWriter() override;
  SyslogWriter(const SyslogWriter&) = delete;
  SyslogWriter& operator=(const SyslogWriter&) = delete;

  // Returns the size of the whole message sent.
  Result<std::size_t> WriteEntry(const Entry& entry) override;
  void Interrupt() override;
  // Cancels, then closes the connection; returns that close's error.
  Status Close() override;

 private:
  Status connectLocked();
  void dropConnectionLocked();

  const SyslogOptions options_;
  const std::shared_ptr<const Clock> clock_;
  const int pid_;
  const bool localSocket_;
  const bool stream_;
  Cancellation cancel_;

  // The sender's lock: connecting and writing. Taken before mu_, never after.
  std::mutex sendMu_;
  UniqueFd conn_;     // owned; replaced and closed only under both locks
  std::string host_;  // of the first connection
  bool hostKnown_ = false;
  std::string message_;  // reused for every message

  // Guards the view of conn_ that Interrupt reads. Held only for moments.
  std::mutex mu_;
};

// The syslog writer of a configuration. Opens no connection.
[[nodiscard]] std::shared_ptr<SyslogWriter> newSyslogWriter(SyslogOptions options, std::shared_ptr<const Clock> clock);

}  // namespace loglib::detail
