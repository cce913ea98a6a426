/*
 * Turns styled text into ANSI SGR sequences and writes it to a stdio stream. colorEnabled uses
 * environment variables to decide whether a Console colours at all. print and printLine then wrap
 * their text through colorize and sgrParameters, while emptyLine and raw write bytes unchanged.
 * All output goes through write, which flushes on each call so that an unfinished line shows at
 * once.
 */
#include "installer/console/console.h"

#include <cstdlib>
#include <string>

namespace zarn::console {

namespace {
constexpr std::string_view kEsc = "\x1b[";
constexpr std::string_view kReset = "\x1b[0m";

// An empty value counts as unset, so NO_COLOR= and TERM= have no effect.
bool nonEmpty(const std::optional<std::string>& v) { return v && !v->empty(); }
}  // namespace

EnvLookup processEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe): read-only use
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

bool colorEnabled(const EnvLookup& env) {
  if (nonEmpty(env("NO_COLOR"))) return false;
  if (nonEmpty(env("TERM"))) return true;
  // For these three, presence alone counts, even with an empty value.
  return env("COLORTERM") || env("FORCE_COLOR") || env("TERM_PROGRAM");
}

std::string sgrParameters(Style style) {
  if (style.isPrompt()) return "37;1";
  const Rgb c = style.rgb();
  return "38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
}

std::string colorize(Style style, std::string_view text) {
  if (text.empty()) return {};
  std::string open(kEsc);
  open += sgrParameters(style);
  open += 'm';

  std::string out = open;
  std::size_t pos = 0;
  while (true) {
    // Example: "a" ESC[0m "b" becomes open, "a", reset, open, "b", reset, so "b" keeps the style.
    const std::size_t hit = text.find(kReset, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit + kReset.size() - pos));
    out += open;
    pos = hit + kReset.size();
  }
  out.append(text.substr(pos));
  out += kReset;
  return out;
}

void Console::write(std::string_view bytes) {
  if (bytes.empty()) return;
  (void)std::fwrite(bytes.data(), 1, bytes.size(), out_);
  (void)std::fflush(out_);
}

void Console::print(Style style, std::string_view text) { write(color_ ? colorize(style, text) : std::string(text)); }

void Console::printLine(Style style, std::initializer_list<std::string_view> values) {
  std::string line;
  bool first = true;
  for (std::string_view v : values) {
    if (!first) line += ' ';
    line.append(v);
    first = false;
  }
  // Only the joined values are coloured, so the line feed comes after the reset.
  std::string out = color_ ? colorize(style, line) : line;
  out += '\n';
  write(out);
}

void Console::emptyLine() { write("\n"); }

void Console::raw(std::string_view bytes) { write(bytes); }

}  // namespace zarn::console
