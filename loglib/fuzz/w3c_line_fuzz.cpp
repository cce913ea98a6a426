// Feeds arbitrary bytes to the W3C formatter's parse and to the column
// encoders: no crash, no out-of-bounds read, and the promises the columns
// rest on: a field never holds a blank or a control byte, a quoted value
// never a control byte, and a data line is exactly one line.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "w3c_format.h"

namespace {

bool hasControl(std::string_view s) {
  for (const char c : s) {
    if (loglib::detail::isW3CControlByte(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace loglib::detail;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string field = w3cFieldOrDash(bytes);
  check(!field.empty() && field.find(' ') == std::string::npos && !hasControl(field));
  const std::string quoted = w3cString(bytes);
  check(!quoted.empty() && !hasControl(quoted));
  check(!hasControl(w3cControlEscape(bytes)));

  ParsedLine line;
  if (parseLogLine(bytes, line)) {
    std::string out;
    appendW3CLine(out, line, std::chrono::system_clock::time_point{});
    check(out.size() >= 2 && out.ends_with("\r\n"));
    if (!line.message || line.message->empty()) check(!hasControl(std::string_view(out).substr(0, out.size() - 2)));
  }
  return 0;
}
