/*
 * Asks a yes/no question through a Console and a KeyReader, then prints a line feed so later
 * output starts on a fresh line.
 */
#include "installer/console/yes_no.h"

#include <string>

namespace zarn::console {

bool yesNo(Console& console, KeyReader& keys, std::string_view question) {
  std::string prompt(question);
  prompt += " [y/N] ";
  console.print(promptStyle, prompt);
  const std::optional<unsigned char> key = keys.readKey();
  console.emptyLine();
  return key && (*key == 'y' || *key == 'Y');
}

}  // namespace zarn::console
