/*
 * Builds each status line from a mark, a blank and a phrase, and hands it to the shared Console in
 * that kind of line's palette colour. heading and subStep use print and end in "... " without a
 * line feed, so the outcome that done, skipped or error prints next lands on the same line. The
 * other methods end their line through printLine.
 */
#include "installer/console/status.h"

#include <string>

namespace zarn::console {

namespace {
std::string marked(std::string_view mark, std::string_view text) {
  std::string s(mark);
  s += ' ';
  s += text;
  return s;
}
}  // namespace

void StatusPrinter::heading(std::string_view phrase) {
  std::string s = marked(mark::heading, phrase);
  s += "... ";
  c_.print(colorText, s);
}

void StatusPrinter::headingWithSubSteps(std::string_view phrase) {
  heading(phrase);
  c_.printLine(colorOK, mark::subSteps);
}

void StatusPrinter::subStep(std::string_view phrase) {
  std::string s = "  ";
  s += marked(mark::continuation, phrase);
  s += "... ";
  c_.print(colorLabel, s);
}

void StatusPrinter::done() { c_.printLine(colorOK, marked(mark::ok, "DONE")); }
void StatusPrinter::skipped() { c_.printLine(colorOK, marked(mark::ok, "SKIPPED")); }
void StatusPrinter::error() { c_.printLine(colorError, marked(mark::error, "ERROR")); }

// Each value gets a leading blank, which separates the mark from the first value and the values
// from each other.
void StatusPrinter::reason(std::initializer_list<std::string_view> values) {
  std::string s(mark::info);
  for (std::string_view v : values) {
    s += ' ';
    s += v;
  }
  c_.printLine(colorReason, s);
}

void StatusPrinter::pathLine(std::string_view path) {
  c_.printLine(colorReason, "  " + marked(mark::continuation, path));
}

void StatusPrinter::warning(std::string_view text) {
  c_.printLine(colorError, marked(mark::warning, "WARNING: " + std::string(text)));
}

void StatusPrinter::info(std::string_view text) { c_.printLine(colorText, marked(mark::info, text)); }
void StatusPrinter::finished(std::string_view text) { c_.printLine(colorFinished, marked(mark::ok, text)); }
void StatusPrinter::notice(std::string_view text) { c_.printLine(colorOK, marked(mark::ok, text)); }

}  // namespace zarn::console
