/*
 * Splits a JSON log line into its time, level, caller fields, message and remaining members,
 * taking the first occurrence of each named key and keeping other members in line order.
 */
#include "parsed_line.h"

#include "json_reader.h"

namespace loglib::detail {

std::string ParsedLine::Member::text() const {
  std::string s;
  // A string that fails to unescape, and any non-string value, comes back as its raw JSON text.
  if (isString() && MemberReader::unescape(raw, s)) return s;
  return std::string(raw);
}

bool parseLogLine(std::string_view line, ParsedLine& out) {
  out = ParsedLine{};
  MemberReader r(line);
  if (line.empty() || line.front() != '{' || !r.begin()) return false;
  std::optional<std::string> time;
  std::string key;
  std::string_view raw;
  // Both lambdas read key and raw by reference, so they act on the member just read.
  auto text = [&] { return ParsedLine::Member{key, raw}.text(); };
  auto first = [&](std::optional<std::string>& slot) {
    if (!slot) slot = text();
  };
  while (r.next(key, raw)) {
    if (key == "time") {
      first(time);
    } else if (key == "level") {
      if (!out.level) {
        out.level = text();
        // One trailing newline is cut from the level.
        if (!out.level->empty() && out.level->back() == '\n') out.level->pop_back();
      }
    } else if (key == "caller") {
      first(out.caller);
    } else if (key == "callerfunc") {
      first(out.callerFunc);
    } else if (key == "goid") {
      first(out.goid);
    } else if (key == "stack") {
      first(out.stack);
    } else if (key == "message" || key == "msg" || key == "_msg") {
      first(out.message);
    } else if (!time) {
      // The first unnamed member seen before any "time" becomes the time, and a later "time" is
      // then ignored; for example, {"a":1,"time":"t"} gives the time 1.
      time = text();
    } else {
      out.members.push_back({key, raw});
    }
  }
  if (!time) return false;
  out.time = std::move(*time);
  return true;
}

}  // namespace loglib::detail
