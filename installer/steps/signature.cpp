/*
 * Checks the running installer against a detached Ed25519 signature file stored next to it.
 * executablePath resolves the real file through /proc/self/exe. verify builds a verifier from the
 * built-in key and checks the executable against the same path plus sigSuffix, ending the run at
 * the first failure. validateSignature runs that inside a status block and turns any
 * std::exception into the same fatal error block.
 */
#include "installer/steps/signature.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "utilz/ed25519_sig.h"

namespace zarn {

loglib::Result<std::string> executablePath() {
  std::string buf(4096, '\0');
  // readlink neither adds a terminator nor reports truncation. A result that fills the whole
  // buffer may be cut off, so it is refused; otherwise the string is trimmed to the returned
  // length.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return std::unexpected(loglib::Error::fromErrno("readlink /proc/self/exe", errno));
  if (static_cast<std::size_t>(n) >= buf.size()) return loglib::fail("readlink /proc/self/exe: path too long");
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

namespace {

void verify(const Host& host, console::StatusPrinter& status) {
  constexpr std::string_view fn = "validateSignature";
  auto verifier = utilz::NewEd25519Verifier(builtInPublicKey);
  if (!verifier) {
    host.err(fn).Error(verifier.error()).Comment("Error instantiating verifier").Write();
    status.error();
    status.reason("Unable to create signature verifier");
    status.reason({"Reason:", verifier.error().message()});
    fail(host.log);
  }
  host.dbg(fn).Comment("Validating binary signature").Write();
  auto exe = executablePath();
  if (!exe) {
    host.err(fn).Error(exe.error()).Comment("Error getting executable path").Write();
    status.error();
    status.reason("Unable to get executable path");
    status.reason({"Reason:", exe.error().message()});
    fail(host.log);
  }
  // The signature file is the resolved executable path with sigSuffix appended.
  if (loglib::Status s = (*verifier)->VerifyFile(*exe, *exe + std::string(sigSuffix)); !s) {
    host.err(fn).Str("file", *exe).Error(s.error()).Comment("Error validating binary signature").Write();
    status.error();
    status.reason("Installer signature validation failed");
    status.reason({"Reason:", s.error().message()});
    status.reason("This installer may have been tampered with");
    fail(host.log);
  }
}

}  // namespace

void validateSignature(const Host& host) {
  constexpr std::string_view fn = "validateSignature";
  EntryExit guard(host, EntryExit::Level::info, "installer", fn, "Validating installer signature");
  auto status = host.status();
  status.heading("Validating installer signature");
  // The one fault guard of the installer: nothing the verification raises
  // may end the run without its error block and log entry.
  try {
    verify(host, status);
  } catch (const std::exception& e) {
    host.err(fn).Comment("Recovered from panic: %v", e.what()).Write();
    status.error();
    status.reason({"Signature validation failed due to panic:", e.what()});
    fail(host.log);
  }
  host.inf(fn).Comment("Installer signature validated successfully").Write();
  status.done();
  // The blank line separates this step's block from the output that follows.
  host.console.emptyLine();
}

}  // namespace zarn
