/*
 * Verifies detached Ed25519 signatures over a file's SHA-512 digest with libsodium, and supplies
 * the Base64 and whole-file reading the verifier and its callers use. NewEd25519Verifier decodes
 * the Base64 public key and wraps it in a verifier. VerifyFile hashes the file with FileSHA512,
 * reads the signature with readWholeFile, checks both lengths, and then verifies with the digest
 * as the signed message. sodiumReady runs sodium_init once and keeps the outcome for every later
 * call.
 */
#include "utilz/ed25519_sig.h"

#include <sodium.h>

#include "utilz/file_hash.h"
#include "utilz/read_only_file.h"

namespace utilz {

namespace {

bool sodiumReady() {
  // The static local is set on first use only, so a failed initialisation is also remembered.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

class ed25519Verifier final : public Ed25519Verifier {
 public:
  explicit ed25519Verifier(std::vector<std::uint8_t> pubKey) : pubKey_(std::move(pubKey)) {}

  loglib::Status VerifyFile(const std::string& path, const std::string& sigPath) const override {
    auto digest = FileSHA512(path);
    if (!digest) return std::unexpected(digest.error());
    auto sig = readWholeFile(sigPath);
    if (!sig) return std::unexpected(sig.error());
    // The key must be 32 bytes and the signature 64. A wrong size or an uninitialised libsodium
    // gives the same "invalid signature" as a failed check.
    if (!sodiumReady() || pubKey_.size() != crypto_sign_PUBLICKEYBYTES || sig->size() != crypto_sign_BYTES) {
      return loglib::fail(std::string(kInvalidSignature));
    }
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()), digest->data(), digest->size(),
                                    pubKey_.data()) != 0) {
      return loglib::fail(std::string(kInvalidSignature));
    }
    return {};
  }

 private:
  std::vector<std::uint8_t> pubKey_;
};

}  // namespace

loglib::Result<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  if (!sodiumReady()) return loglib::fail("libsodium could not be initialised");
  // Every 4 Base64 characters decode to at most 3 bytes, plus 3 bytes of slack. For example, a
  // 44-character key gets a 36-byte buffer, and len then trims it to 32.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // No ignore set is given, and end must reach the end of text, so whitespace or trailing
  // characters make the decode fail.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    // at is the offset where decoding stopped, or 0 when no end was reported.
    const auto at = end == nullptr ? 0 : static_cast<std::size_t>(end - text.data());
    return loglib::fail("illegal base64 data at input byte " + std::to_string(at));
  }
  out.resize(len);
  return out;
}

std::string encodeBase64(const std::uint8_t* data, std::size_t size) {
  (void)sodiumReady();
  // The encoded length includes a terminating NUL, which is trimmed after encoding. For example,
  // 32 bytes take 44 characters plus 1.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Appends the file in 4096-byte chunks. A failure to open or read returns that error, and no
// partial text is returned.
loglib::Result<std::string> readWholeFile(const std::string& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return std::unexpected(file.error());
  std::string out;
  if (loglib::Status s =
          file->readChunks(4096, [&](std::span<const unsigned char> bytes) { out.append(bytes.begin(), bytes.end()); });
      !s) {
    return std::unexpected(s.error());
  }
  return out;
}

loglib::Result<std::unique_ptr<Ed25519Verifier>> NewEd25519Verifier(std::string_view publicKey) {
  auto key = decodeBase64(publicKey);
  if (!key) return std::unexpected(key.error());
  return std::make_unique<ed25519Verifier>(std::move(*key));
}

}  // namespace utilz
