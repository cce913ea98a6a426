// The status-line pattern every installer step prints through:
//
//   » Creating folders... ✓ DONE
//   » Copying files... ✗ ERROR
//   ⊙ Failed to copy file: permission denied
//
// A step prints one heading and then exactly one outcome on the same line;
// an error outcome is followed by reason lines. Steps with sub-steps open a
// list with "▷" and give each sub-step its own outcome.
#pragma once

#include <initializer_list>
#include <string_view>

#include "installer/console/console.h"

namespace zarn::console {

class StatusPrinter {
 public:
  // `console` must outlive the printer.
  explicit StatusPrinter(Console& console) noexcept : c_(console) {}

  // "» <phrase>... " in colorText, no line feed.
  void heading(std::string_view phrase);
  // The heading of a step with sub-steps: heading(), then "▷" in colorOK.
  void headingWithSubSteps(std::string_view phrase);
  // "  ⋮ <phrase>... " in colorLabel, no line feed.
  void subStep(std::string_view phrase);

  void done();     // "✓ DONE" in colorOK
  void skipped();  // "✓ SKIPPED" in colorOK
  void error();    // "✗ ERROR" in colorError

  // "⊙ " and the values joined by blanks, in colorReason.
  void reason(std::initializer_list<std::string_view> values);
  void reason(std::string_view text) { reason({text}); }
  // A path on a line of its own under a reason: "  ⋮ <path>" in colorReason.
  void pathLine(std::string_view path);
  // "⚠ WARNING: <text>" in colorError.
  void warning(std::string_view text);
  // "⊙ <text>" in colorText: an information line of a completion block.
  void info(std::string_view text);
  // "✓ <text>" in colorFinished: the last line of a successful sequence.
  void finished(std::string_view text);
  // "✓ <text>" in colorOK: a positive notice.
  void notice(std::string_view text);

  [[nodiscard]] Console& console() noexcept { return c_; }

 private:
  Console& c_;
};

}  // namespace zarn::console
