#include "syslog_writer.h"

#include <sys/socket.h>
#include <unistd.h>

#include "syslog_message.h"

namespace loglib::detail {

SyslogWriter::SyslogWriter(SyslogOptions options, std::shared_ptr<const Clock> clock)
    : options_(std::move(options)),
      clock_(std::move(clock)),
      pid_(static_cast<int>(::getpid())),
      localSocket_(options_.address.starts_with('/')),
      stream_(isStreamNetwork(options_.network)) {}

SyslogWriter::~SyslogWriter() = default;

void SyslogWriter::dropConnectionLocked() {
  const std::scoped_lock view(mu_);
  conn_.reset();
}

Status SyslogWriter::connectLocked() {
  dropConnectionLocked();
  Result<UniqueFd> fd = dialSocket(options_.network, options_.address, cancel_);
  if (!fd) return std::unexpected(fd.error());
  if (!hostKnown_ && !localSocket_) {
    host_ = localHost(fd->get());
    hostKnown_ = true;
  }
  const std::scoped_lock view(mu_);
  conn_ = std::move(*fd);
  return {};
}

Result<std::size_t> SyslogWriter::WriteEntry(const Entry& entry) {
  const std::scoped_lock lock(sendMu_);
  if (!conn_.valid()) {
    if (Status s = connectLocked(); !s) return std::unexpected(s.error());
  }
  message_.clear();
  appendSyslogMessage(message_, entry.level,
                      SyslogHeader{.time = clock_->now(),
                                   .localSocket = localSocket_,
                                   .host = host_,
                                   .tag = options_.tag,
                                   .pid = pid_,
                                   .marker = options_.marker},
                      entry.bytes);
  // A stream the receiver has closed would still take the next message into
  // its send buffer and lose it; such a connection counts as failed at once.
  if (conn_.valid() && !(stream_ && peerClosed(conn_.get())) && sendAll(conn_.get(), message_, cancel_)) {
    return message_.size();
  }
  if (Status s = connectLocked(); !s) return std::unexpected(s.error());
  if (Status s = sendAll(conn_.get(), message_, cancel_); !s) return std::unexpected(s.error());
  return message_.size();
}

void SyslogWriter::Interrupt() {
  cancel_.cancel();
  // The cancellation already wakes a connection attempt or a write waiting
  // for room; shutting the connection down also fails a write the kernel is
  // in the middle of. The descriptor is closed by its owner only, so the
  // number read here cannot belong to another file.
  const std::scoped_lock view(mu_);
  if (conn_.valid()) (void)::shutdown(conn_.get(), SHUT_RDWR);
}

Status SyslogWriter::Close() {
  cancel_.cancel();
  const std::scoped_lock lock(sendMu_);
  const std::scoped_lock view(mu_);
  if (!conn_.valid()) return {};
  return conn_.close();
}

std::shared_ptr<SyslogWriter> newSyslogWriter(SyslogOptions options, std::shared_ptr<const Clock> clock) {
  return std::make_shared<SyslogWriter>(std::move(options), std::move(clock));
}

}  // namespace loglib::detail
