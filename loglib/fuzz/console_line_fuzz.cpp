// Feeds arbitrary bytes to the console writer's parse: it must accept
// anything without crashing, reading out of bounds or looping.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string out;
  loglib::detail::formatConsoleLine(out, line, true);
  out.clear();
  loglib::detail::formatConsoleLine(out, line, false);
  return 0;
}
