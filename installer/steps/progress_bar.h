// The copy progress bar: one line redrawn in place on standard output.
//
//   » Copying file 'zarn'...  42% [===========>-----------------] (20 MB/s) [2s:3s]
//
// Escape sequences are always written (they count as zero width), whatever
// colour detection decided, also into redirected output.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installer/console/console.h"

namespace zarn {

// The description for a source file: "» Copying file " in colorText, the
// quoted name in colorLink, then "...".
[[nodiscard]] std::string copyDescription(std::string_view name);

// Display columns of `s`: escape sequences count zero, each UTF-8 character one.
[[nodiscard]] std::size_t displayWidth(std::string_view s);

// "20 MB", "1.5 kB", " 7 B": decimal units, one decimal below 10.
[[nodiscard]] std::string byteQuantity(double bytes);

struct BarState {
  int columns = 80;
  std::string description;
  std::int64_t total = 0;
  std::int64_t copied = 0;
  std::chrono::nanoseconds elapsed{};
  std::optional<double> rate;  // bytes per second, when known
  bool final = false;
};

// One drawing of the bar (without the carriage returns around it).
[[nodiscard]] std::string renderBar(const BarState& s);

class ProgressBar {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  // Draws the empty bar at once. `columns` is read at every drawing.
  ProgressBar(
      console::Console& out, std::string description, std::int64_t total, std::function<int()> columns,
      Now now = [] { return std::chrono::steady_clock::now(); });
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void add(std::int64_t bytes);
  // Sets the count to the total and draws the final line (once), then a
  // line feed.
  void finish();

  static constexpr std::chrono::milliseconds kThrottle{65};

 private:
  void draw(bool final);
  [[nodiscard]] std::optional<double> rate(bool final) const;

  console::Console& out_;
  std::string description_;
  std::int64_t total_;
  std::function<int()> columns_;
  Now now_;
  std::int64_t copied_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  std::chrono::steady_clock::time_point lastSample_;
  std::int64_t lastSampleBytes_ = 0;
  std::deque<double> samples_;
  int lastPercent_ = 0;
  std::size_t widest_ = 0;
  bool finished_ = false;
};

// The column count of standard output, 80 when it cannot be read.
[[nodiscard]] int stdoutColumns();

}  // namespace zarn
