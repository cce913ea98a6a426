// Single-key input from the controlling terminal.
#pragma once

#include <optional>
#include <string>

namespace zarn::console {

// Reads one key press. The seam behind yesNo.
class KeyReader {
 public:
  virtual ~KeyReader() = default;
  // The first byte of the next key press, or nullopt when no key can be read.
  [[nodiscard]] virtual std::optional<unsigned char> readKey() = 0;
};

// Reads the controlling terminal (/dev/tty), never standard input, so that
// piped input cannot answer a question. For one key the terminal is put in
// raw mode: no echo, no line buffering, and Ctrl-C delivered as a key rather
// than a signal. The previous settings are restored on every path before
// readKey returns. With `term` empty or unknown to the terminal database, or
// without a controlling terminal, readKey returns nullopt at once.
// Blocks without a time limit until a key arrives. Main thread only.
class TerminalKeyReader final : public KeyReader {
 public:
  explicit TerminalKeyReader(std::string term, std::string ttyPath = "/dev/tty")
      : term_(std::move(term)), ttyPath_(std::move(ttyPath)) {}
  [[nodiscard]] std::optional<unsigned char> readKey() override;

 private:
  std::string term_;
  std::string ttyPath_;
};

// Whether the terminal database knows the terminal type `term`.
[[nodiscard]] bool terminalTypeKnown(const std::string& term);

}  // namespace zarn::console
