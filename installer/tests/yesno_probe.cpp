// Asks one yes/no question on the controlling terminal and reports the
// answer, so tests can drive the real key reader through a pseudo-terminal.
#include <cstdio>
#include <cstdlib>

#include "installer/console/console.h"
#include "installer/console/yes_no.h"

int main() {
  const char* term = std::getenv("TERM");
  zarn::console::Console out(stdout, false);
  zarn::console::TerminalKeyReader keys(term != nullptr ? term : "");
  const bool yes = zarn::console::yesNo(out, keys, "▶ Proceed?");
  std::printf("ANSWER=%s\n", yes ? "yes" : "no");
  return 0;
}
