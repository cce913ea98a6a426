// The installer's console look: the fixed palette, the prompt style, the marks
// and the two rules. Everything the installer shows is drawn from these.
#pragma once

#include <cstdint>
#include <string_view>

namespace zarn::console {

// A 24-bit foreground colour.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

// Parses "#RRGGBB" at compile time; a malformed text fails the build.
consteval Rgb rgbFromHex(std::string_view hex) {
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    throw "not a hexadecimal digit";  // compile-time error only
  };
  if (hex.size() != 7 || hex[0] != '#') throw "colour must be #RRGGBB";
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])); };
  return Rgb{byte(1), byte(3), byte(5)};
}

// What a coloured text is drawn with: a palette colour, or the prompt style
// (white foreground, bold).
class Style {
 public:
  constexpr Style(Rgb rgb) : rgb_(rgb) {}  // NOLINT(google-explicit-constructor): palette entries are styles
  static constexpr Style prompt() { return Style(); }

  [[nodiscard]] constexpr bool isPrompt() const { return prompt_; }
  [[nodiscard]] constexpr Rgb rgb() const { return rgb_; }

 private:
  constexpr Style() : prompt_(true) {}
  Rgb rgb_{};
  bool prompt_ = false;
};

inline constexpr Rgb colorBanner = rgbFromHex("#F45B06");
inline constexpr Rgb colorLabel = rgbFromHex("#666666");
inline constexpr Rgb colorValue = rgbFromHex("#007AFF");
inline constexpr Rgb colorOK = rgbFromHex("#00C159");
inline constexpr Rgb colorReason = rgbFromHex("#FF3B30");
inline constexpr Rgb colorText = rgbFromHex("#A4A4A4");
inline constexpr Rgb colorLink = rgbFromHex("#009EFF");
inline constexpr Rgb colorFinished = rgbFromHex("#47CB74");
inline constexpr Rgb colorError = rgbFromHex("#FF5E3B");
inline constexpr Style promptStyle = Style::prompt();

namespace mark {
inline constexpr std::string_view heading = "»";
inline constexpr std::string_view separator = "•";
inline constexpr std::string_view ok = "✓";
inline constexpr std::string_view error = "✗";
inline constexpr std::string_view info = "⊙";
inline constexpr std::string_view continuation = "⋮";
inline constexpr std::string_view subSteps = "▷";
inline constexpr std::string_view question = "▶";
inline constexpr std::string_view warning = "⚠";
}  // namespace mark

// 78 and 79 box-drawing characters (U+2500, three bytes each).
inline constexpr std::string_view openingRule =
    "──────────────────────────────────────────────────────────────────────────────";
inline constexpr std::string_view closingRule =
    "───────────────────────────────────────────────────────────────────────────────";

}  // namespace zarn::console
