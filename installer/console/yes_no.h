// The single-key yes/no question.
#pragma once

#include <string_view>

#include "installer/console/console.h"
#include "installer/console/key_reader.h"

namespace zarn::console {

// Prints "<question> [y/N] " in the prompt style, reads one key, prints a
// line feed, and answers true only for 'y' or 'Y'. Every other key, and a
// key that cannot be read, answers no; nothing is printed for a read failure.
[[nodiscard]] bool yesNo(Console& console, KeyReader& keys, std::string_view question);

}  // namespace zarn::console
