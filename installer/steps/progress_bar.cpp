/*
 * Draws a one-line copy progress bar and redraws it in place on standard output. renderBar turns a
 * BarState snapshot into one line, using displayWidth so that colour escapes do not count against
 * the terminal width. ProgressBar keeps the counters and turns add() calls into copied_ and a
 * rolling list of rate samples. Its draw method snapshots that state, blanks the previous line and
 * writes the new one to the console. All timing reads the injected now_ clock, and finish() writes
 * the last line and its line feed once.
 */
#include "installer/steps/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "installer/console/style.h"
#include "loglib/format.h"

namespace zarn {

namespace {

const std::string kText = "\x1b[" + console::sgrParameters(console::colorText) + "m";
const std::string kLink = "\x1b[" + console::sgrParameters(console::colorLink) + "m";
const std::string kOk = "\x1b[" + console::sgrParameters(console::colorOK) + "m";
constexpr std::string_view kReset = "\x1b[0m";

std::string wrap(const std::string& color, std::string_view s) { return color + std::string(s) + std::string(kReset); }

std::string wholeSeconds(std::chrono::nanoseconds d) {
  return loglib::humanDuration(std::chrono::duration_cast<std::chrono::seconds>(d));
}

}  // namespace

std::string copyDescription(std::string_view name) {
  return kText + "» Copying file " + kLink + "'" + std::string(name) + "'" + std::string(kReset) + "...";
}

std::size_t displayWidth(std::string_view s) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // A CSI sequence is ESC, then '[', then parameter bytes up to a final byte in 0x40..0x7e. The
    // inner loop stops on that final byte and the for loop's ++i steps past it, so the whole
    // sequence counts zero.
    if (c == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && (s[i] < 0x40 || s[i] > 0x7e)) ++i;
      continue;
    }
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so the two-byte "»"
    // counts one column.
    if ((c & 0xC0) != 0x80) ++w;
  }
  return w;
}

std::string byteQuantity(double bytes) {
  if (bytes < 10) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2d B", static_cast<int>(bytes));
    return buf;
  }
  static constexpr const char* kUnits[] = {" B", " kB", " MB", " GB", " TB", " PB", " EB"};
  // The unit index is the base-1000 exponent. For 1500, log1000 is about 1.06, giving unit 1,
  // value 1.5 and "1.5 kB". For 20,000,000 it gives unit 2 and "20 MB". Rounding to one decimal
  // happens before the format is chosen, so 9,999 becomes 10.0 and prints "10 kB".
  int unit = static_cast<int>(std::floor(std::log(bytes) / std::log(1000.0)));
  unit = std::clamp(unit, 0, 6);
  const double value = std::round(bytes / std::pow(1000.0, unit) * 10) / 10;
  char buf[32];
  std::snprintf(buf, sizeof buf, value < 10 ? "%.1f%s" : "%.0f%s", value, kUnits[unit]);
  return buf;
}

std::string renderBar(const BarState& s) {
  // Integer percent, rounded down. A zero or negative total reads as 100.
  const std::int64_t percent = s.total > 0 ? s.copied * 100 / s.total : 100;
  const std::string rate = s.rate ? "(" + byteQuantity(*s.rate) + "/s)" : "";
  std::string elapsed;
  std::string remaining;
  if (!s.final) {
    elapsed = wholeSeconds(s.elapsed);
    remaining = s.rate && *s.rate > 0 ? wholeSeconds(std::chrono::seconds(static_cast<std::int64_t>(
                                            static_cast<double>(s.total - s.copied) / *s.rate)))
                                      : "?";
  }
  // Columns left for the bar body after the description, rate and times; the constant reserves the
  // fixed characters around them. When this is zero or negative, only the empty brackets are
  // drawn.
  const auto width = static_cast<std::int64_t>(s.columns) - static_cast<std::int64_t>(displayWidth(s.description)) -
                     static_cast<std::int64_t>(rate.size() + elapsed.size() + remaining.size()) - 14;
  char pct[16];
  std::snprintf(pct, sizeof pct, "%4lld%% ", static_cast<long long>(percent));
  std::string line = s.description + pct + wrap(kText, "[");
  if (width > 0) {
    // Example: width 30 at 42% gives filled 12, so cells 0–10 are "=", cell 11 is ">" and the rest
    // are "-". At 100% filled equals width and every cell is "=", with no arrowhead.
    const std::int64_t filled = width * percent / 100;
    for (std::int64_t i = 0; i < width; ++i) {
      if (i < filled - 1 || (i == filled - 1 && filled == width)) {
        line += wrap(kOk, "=");
      } else if (i == filled - 1) {
        line += wrap(kOk, ">");
      } else {
        line += '-';
      }
    }
  }
  line += wrap(kText, "]");
  line += ' ';
  line += rate;
  if (!s.final) {
    line += " [" + elapsed + ":" + remaining + "]";
  }
  return line;
}

ProgressBar::ProgressBar(console::Console& out, std::string description, std::int64_t total,
                         std::function<int()> columns, Now now)
    : out_(out),
      description_(std::move(description)),
      total_(total),
      columns_(std::move(columns)),
      now_(std::move(now)) {
  start_ = now_();
  lastSample_ = start_;
  draw(false);
}

std::optional<double> ProgressBar::rate(bool final) const {
  // While running, the rate is the mean of up to 10 recent interval samples. The final line, or a
  // moment before any sample exists, uses copied bytes over total elapsed time. The rate is empty
  // when no time has passed.
  if (!final && !samples_.empty()) {
    double sum = 0;
    for (double s : samples_) sum += s;
    return sum / static_cast<double>(samples_.size());
  }
  const double secs = std::chrono::duration<double>(now_() - start_).count();
  if (secs <= 0) return std::nullopt;
  return static_cast<double>(copied_) / secs;
}

void ProgressBar::draw(bool final) {
  BarState s{.columns = columns_(),
             .description = description_,
             .total = total_,
             .copied = copied_,
             .elapsed = now_() - start_,
             .rate = rate(final),
             .final = final};
  // Spaces as wide as the widest line so far, between two carriage returns, blank out what is left
  // of a longer earlier line. widest_ only grows.
  std::string bytes = "\r";
  if (widest_ > 0) bytes += std::string(widest_, ' ') + "\r";
  const std::string line = renderBar(s);
  widest_ = std::max(widest_, displayWidth(line));
  bytes += line;
  if (final) bytes += '\n';
  out_.raw(bytes);
  lastDraw_ = now_();
}

void ProgressBar::add(std::int64_t bytes) {
  if (finished_) return;
  copied_ = std::min(total_, copied_ + bytes);
  const auto now = now_();
  // A sample is taken only after more than 500 ms: the bytes copied since the last sample divided
  // by that interval, e.g. 10 MB in 0.5 s is 20 MB/s.
  if (now - lastSample_ > std::chrono::milliseconds(500)) {
    const double secs = std::chrono::duration<double>(now - lastSample_).count();
    samples_.push_back(static_cast<double>(copied_ - lastSampleBytes_) / secs);
    if (samples_.size() > 10) samples_.pop_front();
    lastSample_ = now;
    lastSampleBytes_ = copied_;
  }
  if (copied_ >= total_) {
    finish();
    return;
  }
  const int percent = total_ > 0 ? static_cast<int>(copied_ * 100 / total_) : 0;
  // lastPercent_ changes only when a draw happens, so a percent change skipped by the throttle is
  // still drawn by a later add().
  if (percent != lastPercent_ && percent > 0 && now - lastDraw_ >= kThrottle) {
    lastPercent_ = percent;
    draw(false);
  }
}

void ProgressBar::finish() {
  if (finished_) return;
  finished_ = true;
  copied_ = total_;
  draw(true);
}

int stdoutColumns() {
  winsize ws{};
  // When standard output is not a terminal, or reports zero columns, 80 is used.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace zarn
