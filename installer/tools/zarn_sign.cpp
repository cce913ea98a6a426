// zarn-sign: the signing tool of release builds.
//
//   zarn-sign keygen KEYFILE            new key: the 32-byte seed, Base64, one line (mode 0600)
//   zarn-sign pubkey KEYFILE            prints the public key, Base64
//   zarn-sign pubkey-source KEYFILE OUT writes OUT: the public key as a C++ constant
//   zarn-sign pubkey-source --key B64 OUT
//   zarn-sign sign KEYFILE FILE SIGFILE Ed25519 over SHA-512(FILE), raw 64 bytes
//
// The seed is wiped from memory once the key has been used.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "utilz/ed25519_sig.h"
#include "utilz/file_hash.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zarn-sign keygen KEYFILE | pubkey KEYFILE | pubkey-source (KEYFILE|--key B64) OUT | "
               "sign KEYFILE FILE SIGFILE\n");
  return 2;
}

int failWith(const std::string& what) {
  std::fprintf(stderr, "zarn-sign: %s\n", what.c_str());
  return 1;
}

struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  KeyPair() = default;
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  ~KeyPair() { sodium_memzero(sk, sizeof sk); }
};

bool loadKey(const std::string& path, KeyPair& kp, std::string& error) {
  auto text = utilz::readWholeFile(path);
  if (!text) {
    error = text.error().message();
    return false;
  }
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) text->pop_back();
  auto seed = utilz::decodeBase64(*text);
  sodium_memzero(text->data(), text->size());
  if (!seed || seed->size() != crypto_sign_SEEDBYTES) {
    error = path + ": expected a 32-byte Ed25519 seed in standard Base64";
    return false;
  }
  crypto_sign_seed_keypair(kp.pk, kp.sk, seed->data());
  sodium_memzero(seed->data(), seed->size());
  return true;
}

// The public key as the installer's built-in constant.
int writeKeySource(const std::string& path, const std::string& publicKey) {
  std::ofstream out(path);
  out << "#include \"installer/steps/signature.h\"\n\nnamespace zarn {\nconst std::string_view builtInPublicKey = \""
      << publicKey << "\";\n}\n";
  return out ? 0 : failWith("write source");
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return failWith("libsodium could not be initialised");
  if (argc < 3) return usage();
  const std::string cmd = argv[1];
  if (cmd == "keygen" && argc == 3) {
    unsigned char seed[crypto_sign_SEEDBYTES];
    randombytes_buf(seed, sizeof seed);
    const std::string b64 = utilz::encodeBase64(seed, sizeof seed) + "\n";
    sodium_memzero(seed, sizeof seed);
    const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failWith(std::string("create ") + argv[2] + ": " + std::strerror(errno));
    const bool ok = ::write(fd, b64.data(), b64.size()) == static_cast<ssize_t>(b64.size());
    ::close(fd);
    return ok ? 0 : failWith("write key");
  }
  std::string error;
  if (cmd == "pubkey-source" && argc == 5 && std::string(argv[2]) == "--key") {
    return writeKeySource(argv[4], argv[3]);
  }
  KeyPair kp;
  if (!loadKey(argv[2], kp, error)) return failWith(error);
  const std::string pub = utilz::encodeBase64(kp.pk, sizeof kp.pk);
  if (cmd == "pubkey" && argc == 3) {
    std::printf("%s\n", pub.c_str());
    return 0;
  }
  if (cmd == "pubkey-source" && argc == 4) {
    return writeKeySource(argv[3], pub);
  }
  if (cmd == "sign" && argc == 5) {
    auto digest = utilz::FileSHA512(argv[3]);
    if (!digest) return failWith(digest.error().message());
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, digest->data(), digest->size(), kp.sk);
    const int fd = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return failWith(std::string("create ") + argv[4] + ": " + std::strerror(errno));
    const bool ok = ::write(fd, sig, sizeof sig) == static_cast<ssize_t>(sizeof sig);
    ::close(fd);
    return ok ? 0 : failWith("write signature");
  }
  return usage();
}
