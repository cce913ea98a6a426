/*
 * Signs each JSON line with a chained HMAC-SHA-256. For each line, a pre-keyed HMAC state is
 * copied and fed the line's text without its closing "}\n", then the previous line's MAC, and the
 * result is spliced in as a "mac" member. A rotation of the rolling file writer only sets a shared
 * flag through the header hook. The next Write sees that flag, delivers the ended segment's final
 * anchor, carries its last MAC into prev_mac, raises the sequence number, may swap the key, and
 * writes the new segment's chain-start line ahead of the line itself. All chain state lives under
 * mu_, and the anchor callback runs only after mu_ is released.
 */
#include "signing_writer.h"

#include <sodium.h>

#include "hex.h"
#include "json_encoder.h"
#include "writers.h"

namespace loglib::detail {

namespace {

// libsodium is ready, or the random source is not available.
bool sodiumReady() {
  // A function-local static, so sodium_init runs once even when several threads arrive first; it
  // returns 1 when already initialised, hence the test for >= 0.
  static const bool ready = ::sodium_init() >= 0;
  return ready;
}

}  // namespace

void SecretKey::wipe() noexcept {
  if (!bytes_.empty()) ::sodium_memzero(bytes_.data(), bytes_.size());
  bytes_.clear();
}

void SecretKey::replace(std::vector<std::uint8_t>& bytes) {
  wipe();
  // Copies into bytes_, then zeroes the caller's vector so the key is not left behind there.
  bytes_ = bytes;
  if (!bytes.empty()) ::sodium_memzero(bytes.data(), bytes.size());
}

std::string newChainID(std::string_view serviceName, std::chrono::system_clock::time_point now) {
  std::array<std::uint8_t, 16> id{};
  if (sodiumReady()) {
    ::randombytes_buf(id.data(), id.size());
  } else {
    // The fallback id is the first 16 of SHA-256's 32 bytes over the name followed by the
    // nanosecond count, so the same name and instant give the same id.
    const std::string seed =
        std::string(serviceName) +
        std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    ::crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
    std::copy_n(digest.begin(), id.size(), id.begin());
  }
  return toHex(id);
}

// chainID_ reads settings.clock before clock_ moves it away, which works only because clock_ is
// declared after chainID_.
SigningWriter::SigningWriter(SigningSettings settings, std::shared_ptr<ByteWriter> inner, RollingFileWriter* rolling)
    : inner_(std::move(inner)),
      rolling_(rolling),
      serviceName_(std::move(settings.serviceName)),
      useLocalTime_(settings.useLocalTime),
      chainID_(newChainID(serviceName_, settings.clock->now())),
      keyForFile_(std::move(settings.keyForFile)),
      anchorSink_(std::move(settings.anchorSink)),
      clock_(std::move(settings.clock)) {
  (void)sodiumReady();
  // settings.secret is installed first; a non-empty key from the per-file callback for segment 0
  // replaces it.
  setKeyLocked(settings.secret);
  if (keyForFile_) {
    std::vector<std::uint8_t> key = keyForFile_(chainID_, 0);
    if (!key.empty()) setKeyLocked(key);
  }
}

// keyed_ holds state derived from the key, while secret_ wipes its own bytes in SecretKey's
// destructor.
SigningWriter::~SigningWriter() { ::sodium_memzero(&keyed_, sizeof keyed_); }

void SigningWriter::setKeyLocked(std::vector<std::uint8_t>& key) {
  secret_.replace(key);
  // The key's padded blocks are hashed once here, not again for every line.
  const auto& k = secret_.bytes();
  // An empty key is a valid HMAC key, but the library wants a pointer.
  static constexpr unsigned char kNone = 0;
  ::crypto_auth_hmacsha256_init(&keyed_, k.empty() ? &kNone : k.data(), k.size());
}

SigningWriter::Mac SigningWriter::mac(std::string_view text) const {
  // Works on a copy, so keyed_ stays reusable for the next line and the key is not hashed again;
  // the copy is zeroed before returning.
  crypto_auth_hmacsha256_state state = keyed_;
  ::crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  ::crypto_auth_hmacsha256_update(&state, prevSig_.data(), prevSig_.size());
  Mac out{};
  ::crypto_auth_hmacsha256_final(&state, out.data());
  ::sodium_memzero(&state, sizeof state);
  return out;
}

void SigningWriter::resetChainLocked() {
  prevSig_.fill(0);
  anchoredThrough_ = 0;
}

std::string SigningWriter::buildSOALineLocked() {
  const auto t = clock_->now();
  // Built without its closing brace, so the MAC covers the same shape a signed line's body has;
  // prev_mac appears only after a segment has ended.
  std::string text = R"({"time":")";
  appendTimestamp(text, t, useLocalTime_);
  text.append(R"(","level":"info","service":")").append(serviceName_);
  text.append(R"(","chain_init":"1","chain_v":"2","chain_id":")").append(chainID_);
  text.append(R"(","chain_seq":")").append(std::to_string(chainSeq_)).append("\"");
  if (prevFileSig_) text.append(R"(,"prev_mac":")").append(toHex(*prevFileSig_)).append("\"");
  prevSig_ = mac(text);
  // Counts the chain-start line itself, so anchorLocked treats the new segment as non-empty.
  lineCount_ = 1;
  if (anchorSink_) first_ = last_ = t;
  text.append(R"(,"mac":")").append(toHex(prevSig_)).append("\"}\n");
  return text;
}

std::optional<ChainAnchor> SigningWriter::anchorLocked(bool final) {
  if (!anchorSink_ || lineCount_ == 0) return std::nullopt;
  // A non-final anchor is skipped when no line came since the last one, e.g. lineCount_ 5 with
  // anchoredThrough_ 5.
  if (!final && lineCount_ == anchoredThrough_) return std::nullopt;
  anchoredThrough_ = lineCount_;
  return ChainAnchor{chainID_, chainSeq_, lineCount_, toHex(prevSig_), first_, last_, final};
}

void SigningWriter::writeSOAToInner() {
  const std::scoped_lock lock(mu_);
  resetChainLocked();
  (void)inner_->Write(buildSOALineLocked());
}

HeaderFunc SigningWriter::rotationHook() {
  // Captures the shared flag, not this, and never takes mu_: the hook may run inside inner_->Write
  // while Write already holds mu_.
  return [rotated = rotated_](const FileInfo&) -> Result<std::string> {
    rotated->store(true, std::memory_order_release);
    return std::string();
  };
}

Result<std::size_t> SigningWriter::Write(std::string_view line) {
  std::optional<ChainAnchor> anchor;
  Result<std::size_t> result = line.size();
  {
    const std::scoped_lock lock(mu_);
    // Set by the hook during the previous line's rotation; exchanging it to false ends that
    // segment exactly once.
    if (rotated_->exchange(false, std::memory_order_acq_rel)) {
      anchor = anchorLocked(true);
      // The ended segment's last MAC, read before resetChainLocked zeroes prevSig_, becomes the
      // new chain-start line's prev_mac.
      prevFileSig_ = prevSig_;
      ++chainSeq_;
      if (keyForFile_) {
        std::vector<std::uint8_t> key = keyForFile_(chainID_, chainSeq_);
        if (!key.empty()) setKeyLocked(key);
      }
      resetChainLocked();
      if (auto r = inner_->Write(buildSOALineLocked()); !r) result = std::unexpected(r.error());
    }
    if (!result) {
      // The segment's chain-start line is lost; the line is not written.
    } else if (line.size() < 2) {
      result = inner_->Write(line);
    } else {
      // E.g. {"a":1}\n gives the body {"a":1 and the output {"a":1,"mac":"<64 hex digits>"}\n.
      const std::string_view body = line.substr(0, line.size() - 2);
      prevSig_ = mac(body);
      buf_.assign(body).append(R"(,"mac":")").append(toHex(prevSig_)).append("\"}\n");
      if (auto r = inner_->Write(buf_); !r) {
        result = std::unexpected(r.error());
      } else {
        ++lineCount_;
        if (anchorSink_) last_ = clock_->now();
      }
      // Drops a buffer that one long line grew past 64 KiB instead of keeping that memory.
      if (buf_.capacity() > 65536) std::string().swap(buf_);
    }
  }
  // Called outside the lock, so the callback may call position without blocking on mu_.
  if (anchor) anchorSink_(*anchor);
  return result;
}

Status SigningWriter::Close() {
  std::optional<ChainAnchor> anchor;
  {
    const std::scoped_lock lock(mu_);
    // closed_ makes the final anchor go out once, while the rolling writer is still closed on
    // every call.
    if (!closed_) {
      closed_ = true;
      anchor = anchorLocked(true);
    }
  }
  if (anchor) anchorSink_(*anchor);
  return rolling_ != nullptr ? rolling_->Close() : Status{};
}

void SigningWriter::Interrupt() { interruptSink(*inner_); }

ChainPosition SigningWriter::position() const {
  const std::scoped_lock lock(mu_);
  return {chainID_, chainSeq_};
}

}  // namespace loglib::detail
