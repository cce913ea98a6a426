// The signed log chain: every JSON line gets a last member "mac", an
// HMAC-SHA-256 over the line's text and the MAC of the line before it, and
// every segment (every file of a rolling set) starts with a chain-start line
// that names the chain, the segment's sequence number and the last MAC of
// the segment before.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

#include "file_cleaner.h"
#include "loglib/clock.h"
#include "loglib/options.h"
#include "loglib/writer.h"
#include "rolling_file_writer.h"

namespace loglib::detail {

// Key bytes that are wiped from memory when they are replaced or destroyed.
class SecretKey {
 public:
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey() { wipe(); }
  // Takes `bytes` and wipes them where they were.
  void replace(std::vector<std::uint8_t>& bytes);
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

 private:
  void wipe() noexcept;
  std::vector<std::uint8_t> bytes_;
};

// 32 lowercase hexadecimal characters from 16 random bytes; when the random
// source fails, from SHA-256 over `serviceName` and the time.
[[nodiscard]] std::string newChainID(std::string_view serviceName, std::chrono::system_clock::time_point now);

struct SigningSettings {
  std::vector<std::uint8_t> secret;
  std::string serviceName;  // sanitised, so it needs no escaping
  bool useLocalTime = false;
  ChainKeyFunc keyForFile;     // may be empty
  ChainAnchorFunc anchorSink;  // may be empty
  std::shared_ptr<const Clock> clock;
};

// Signs the lines it is given and writes them to `inner`. Write, WriteEntry,
// Close and position may be called from any thread; they are serialised by
// the writer's lock. The anchor callback and the key callback run on the
// calling thread, the anchor callback never under the lock.
class SigningWriter final : public EntryWriter, public Interrupter {
 public:
  using Mac = std::array<std::uint8_t, 32>;

  // `rolling` is the rolling file writer when it is `inner` itself (then
  // Close closes it and rotations end segments), else null. The settings'
  // secret is taken over and wiped where it was.
  SigningWriter(SigningSettings settings, std::shared_ptr<ByteWriter> inner, RollingFileWriter* rolling);
  SigningWriter(const SigningWriter&) = delete;
  SigningWriter& operator=(const SigningWriter&) = delete;
  ~SigningWriter() override;

  // Starts segment 0: writes its chain-start line to `inner` at once. A write
  // error is ignored (the line's MAC is still the one the next line links to).
  void writeSOAToInner();
  // The header callback to install on the rolling file writer once the first
  // chain-start line is written: it marks the segment as ended and adds no
  // header bytes.
  [[nodiscard]] HeaderFunc rotationHook();

  Result<std::size_t> WriteEntry(const Entry& entry) override { return Write(entry.bytes); }
  // Signs and writes one encoded line (ending with "}" and a line feed).
  // Lines shorter than 2 bytes are written unchanged. Returns the length of
  // `line`.
  Result<std::size_t> Write(std::string_view line);
  // Delivers the final anchor (once), then closes `inner` when it is the
  // rolling file writer.
  Status Close() override;
  Status endBatch() override { return inner_->endBatch(); }
  void Interrupt() override;

  // The chain id and the sequence number of the current segment (of the
  // ended one until the first line after a rotation).
  [[nodiscard]] ChainPosition position() const;

 private:
  std::string buildSOALineLocked();
  void resetChainLocked();
  std::optional<ChainAnchor> anchorLocked(bool final);
  // Makes `key` the one in force (wiping it where it was).
  void setKeyLocked(std::vector<std::uint8_t>& key);
  Mac mac(std::string_view text) const;

  const std::shared_ptr<ByteWriter> inner_;
  RollingFileWriter* const rolling_;
  const std::string serviceName_;
  const bool useLocalTime_;
  const std::string chainID_;
  const ChainKeyFunc keyForFile_;
  const ChainAnchorFunc anchorSink_;
  const std::shared_ptr<const Clock> clock_;
  // Shared with the rotation hook, which may outlive nothing but must never
  // wait for mu_.
  const std::shared_ptr<std::atomic<bool>> rotated_ = std::make_shared<std::atomic<bool>>(false);

  mutable std::mutex mu_;  // guards everything below
  SecretKey secret_;
  crypto_auth_hmacsha256_state keyed_{};  // HMAC state after the key; wiped at the end
  Mac prevSig_{};
  std::uint64_t chainSeq_ = 0;
  std::optional<Mac> prevFileSig_;
  std::uint64_t lineCount_ = 0;
  std::chrono::system_clock::time_point first_;
  std::chrono::system_clock::time_point last_;
  std::uint64_t anchoredThrough_ = 0;
  bool closed_ = false;
  std::string buf_;  // the signed line, reused
};

}  // namespace loglib::detail
