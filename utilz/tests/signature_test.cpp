// Signing with the build's tool and verifying: the real verifier, a second
// implementation (openssl), and single-byte changes.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "utilz/ed25519_sig.h"
#include "utilz/file_hash.h"

namespace utilz {
namespace {

namespace fs = std::filesystem;

class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "sig-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    key_ = (dir_ / "key").string();
    file_ = (dir_ / "file.bin").string();
    // run returns std::system's status, which is 0 only when the tool exits with status 0.
    ASSERT_EQ(run("keygen " + key_), 0);
    std::string content(200000, '\0');
    std::mt19937 rng(7);
    // Seeded, so the 200000 bytes are the same on every run.
    for (char& c : content) c = static_cast<char>(rng());
    std::ofstream(file_, std::ios::binary) << content;
    ASSERT_EQ(run("sign " + key_ + " " + file_ + " " + file_ + ".sig"), 0);
    FILE* p = ::popen((std::string(ZARN_SIGN_TOOL) + " pubkey " + key_).c_str(), "r");
    char buf[128] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
    ::pclose(p);
    // The pubkey command prints the base64 key on one line, and pop_back drops its line feed.
    pub_ = buf;
    pub_.pop_back();
  }
  void TearDown() override { fs::remove_all(dir_); }
  static int run(const std::string& args) { return std::system((std::string(ZARN_SIGN_TOOL) + " " + args).c_str()); }
  // Builds a new verifier from the public key on each call and checks file_ against file_.sig.
  loglib::Status verify() const { return (*NewEd25519Verifier(pub_))->VerifyFile(file_, file_ + ".sig"); }

  fs::path dir_;
  std::string key_, file_, pub_;
};

TEST_F(Signatures, ASignedFileVerifies) { EXPECT_TRUE(verify()); }

TEST_F(Signatures, AnyChangedByteFails) {
  std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary);
  std::mt19937 rng(11);
  for (int i = 0; i < 64; ++i) {
    // 64 positions in 0..199999; a repeated position is harmless because each change is undone
    // before the next.
    const std::streamoff pos = static_cast<std::streamoff>(rng() % 200000);
    f.seekg(pos);
    const char old = static_cast<char>(f.get());
    f.seekp(pos);
    // Flipping the lowest bit changes exactly one byte, and flush writes it out before verify
    // reads the file.
    f.put(static_cast<char>(old ^ 0x01));
    f.flush();
    const auto s = verify();
    ASSERT_FALSE(s) << "byte " << pos;
    EXPECT_EQ(s.error().message(), "invalid signature");
    f.seekp(pos);
    f.put(old);
    f.flush();
  }
  // Every byte has been restored, so the original signature verifies again.
  EXPECT_TRUE(verify());
}

TEST_F(Signatures, SignatureFileFaults) {
  // One extra byte after the signature is enough for rejection, with the same text as a wrong
  // signature.
  std::ofstream(file_ + ".sig", std::ios::app | std::ios::binary) << '\n';
  EXPECT_EQ(verify().error().message(), "invalid signature") << "64 bytes and a line feed";
  fs::remove(file_ + ".sig");
  const auto missing = verify();
  EXPECT_EQ(missing.error().message(), "open " + file_ + ".sig: No such file or directory");
  // The system error code travels with the message, so callers can test for ENOENT.
  EXPECT_TRUE(missing.error().is(ENOENT));
  const auto noFile = (*NewEd25519Verifier(pub_))->VerifyFile(file_ + ".absent", file_ + ".sig");
  // rfind from position 0 returning 0 is a starts-with test; the rest of the text comes from the
  // system.
  EXPECT_EQ(noFile.error().message().rfind("SHA-512 of " + file_ + ".absent with error: open ", 0), 0U);
  EXPECT_TRUE(noFile.error().is(ENOENT));
}

TEST_F(Signatures, KeysThatAreNotKeys) {
  EXPECT_FALSE(NewEd25519Verifier("not base64!"));
  auto shortKey = NewEd25519Verifier("AAAA");
  // "AAAA" is valid base64 but too short for a key, so construction accepts it and VerifyFile
  // rejects it.
  ASSERT_TRUE(shortKey) << "the length is checked when verifying";
  EXPECT_EQ((*shortKey)->VerifyFile(file_, file_ + ".sig").error().message(), "invalid signature");
}

TEST_F(Signatures, AnotherImplementationAgrees) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl";
  // The raw public key in a SubjectPublicKeyInfo for openssl.
  auto raw = decodeBase64(pub_);
  ASSERT_TRUE(raw);
  const unsigned char prefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
  std::ofstream der(dir_ / "pub.der", std::ios::binary);
  der.write(reinterpret_cast<const char*>(prefix), sizeof prefix);
  der.write(reinterpret_cast<const char*>(raw->data()), static_cast<std::streamsize>(raw->size()));
  der.close();
  const auto digest = FileSHA512(file_);
  std::ofstream(dir_ / "digest.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(digest->data()), static_cast<std::streamsize>(digest->size()));
  // openssl gets the file's SHA-512 digest as its raw input, so it accepts only if the signature
  // was made over that digest.
  const std::string cmd = "openssl pkeyutl -verify -pubin -inkey " + (dir_ / "pub.der").string() +
                          " -keyform DER -rawin -in " + (dir_ / "digest.bin").string() + " -sigfile " + file_ +
                          ".sig >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  // And sha512sum agrees on the digest.
  FILE* p = ::popen(("sha512sum " + file_).c_str(), "r");
  char hex[129] = {};
  // sha512sum's line starts with the 128 hex digits of the digest.
  ASSERT_EQ(std::fread(hex, 1, 128, p), 128U);
  ::pclose(p);
  char mine[129] = {};
  // mine has 129 bytes to hold 2 × 64 hex digits plus the terminating NUL.
  sodium_bin2hex(mine, sizeof mine, digest->data(), digest->size());
  EXPECT_STREQ(hex, mine);
}

}  // namespace
}  // namespace utilz
