// A JSON log line taken apart for the line formats that are not JSON (the
// console line, the W3C extended format).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loglib::detail {

struct ParsedLine {
  // A member other than the ones named below, in the order of the line.
  struct Member {
    std::string key;
    std::string_view raw;  // the JSON text of the value, borrowed from the line
    [[nodiscard]] bool isString() const noexcept { return !raw.empty() && raw.front() == '"'; }
    // The un-escaped string, or the JSON text of any other value.
    [[nodiscard]] std::string text() const;
  };

  std::string time;
  std::optional<std::string> level;
  std::optional<std::string> caller;
  std::optional<std::string> callerFunc;
  std::optional<std::string> goid;
  std::optional<std::string> stack;
  std::optional<std::string> message;  // "message", "msg" or "_msg"
  std::vector<Member> members;
};

// Takes `line` apart into `out`. False when the line does not start with
// "{" or no time could be taken from it; such a line is written unchanged.
// The first of each named member counts; when there is no "time" member the
// first other member is taken as the time. `out` borrows from `line`.
[[nodiscard]] bool parseLogLine(std::string_view line, ParsedLine& out);

}  // namespace loglib::detail
