// The colour writer: every text the installer shows goes through a Console.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "installer/console/style.h"

namespace zarn::console {

// Looks up an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The process environment, read through getenv.
[[nodiscard]] EnvLookup processEnvironment();

// Whether coloured output is on for this environment: off when NO_COLOR is set
// to a non-empty value, or when TERM is unset or empty and none of COLORTERM,
// FORCE_COLOR and TERM_PROGRAM is set; on otherwise. Whether the output is a
// terminal is deliberately not consulted.
[[nodiscard]] bool colorEnabled(const EnvLookup& env);

// The SGR parameters of a style: "38;2;R;G;B" or "37;1" for the prompt style.
[[nodiscard]] std::string sgrParameters(Style style);

// Returns `text` wrapped in the style's sequences: ESC[<params>m text ESC[0m,
// with the opening sequence repeated after every reset inside the text so the
// colour holds to the end. An empty text stays empty.
[[nodiscard]] std::string colorize(Style style, std::string_view text);

// Writes styled text to a stdio stream. Write errors are ignored on purpose:
// the installer's console is best effort and never a reason to stop.
// Not thread-safe: the installer prints from its main thread only.
// The stream must outlive the Console; it is never closed by it.
class Console {
 public:
  Console(std::FILE* out, bool color) noexcept : out_(out), color_(color) {}

  // The colour print: `text` in `style`, no line feed.
  void print(Style style, std::string_view text);
  // The colour print-line: the values joined by single blanks, in `style`,
  // then a line feed after the reset.
  void printLine(Style style, std::initializer_list<std::string_view> values);
  void printLine(Style style, std::string_view text) { printLine(style, {text}); }
  // A bare, uncoloured line feed.
  void emptyLine();
  // Uncoloured bytes as they stand (the progress bar's own sequences).
  void raw(std::string_view bytes);

  [[nodiscard]] bool colorOn() const noexcept { return color_; }
  [[nodiscard]] std::FILE* stream() const noexcept { return out_; }

 private:
  void write(std::string_view bytes);

  std::FILE* out_;
  bool color_;
};

}  // namespace zarn::console
