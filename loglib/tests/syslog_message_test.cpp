/*
 * Checks the text appendSyslogMessage builds for one entry: a priority in angle brackets, a time
 * stamp, an optional host, the tag with the pid in brackets, the marker and the body. ZoneGuard
 * fixes TZ for each expectation so the local-time stamp is predictable, and puts the old value
 * back when it goes out of scope. message() appends into a fresh string so each expectation sees
 * only one message. The network form has a full stamp with offset and the host; the local-socket
 * form has a short stamp and no host, even when one is given.
 */
#include "syslog_message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace loglib::detail {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

// Runs the test in a fixed time zone and puts the old one back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    // old_ stays empty when TZ is unset, so the destructor unsets it rather than setting an empty
    // value; a TZ that was set but empty is also unset afterwards.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Copying is removed so only one guard restores TZ.
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;
  ~ZoneGuard() {
    if (old_.empty())
      ::unsetenv("TZ");
    else
      ::setenv("TZ", old_.c_str(), 1);
    ::tzset();
  }

 private:
  std::string old_;
};

// The default body ends in a line feed, which shows up unchanged at the end of every expected
// message.
std::string message(Level level, const SyslogHeader& h, std::string_view body = "{\"a\":1}\n") {
  std::string out;
  appendSyslogMessage(out, level, h, body);
  return out;
}

// 2026-09-07 13:15:25 UTC.
const auto kTime = sys_days{std::chrono::year{2026} / 9 / 7} + 13h + 15min + 25s + 123ms;

TEST(SyslogMessage, NetworkForm) {
  struct Case {
    const char* zone;
    Level level;
    const char* tag;
    const char* marker;
    const char* want;
  };
  // Expected priorities: trace and debug both give 7, info 6, warn 4, error 3, fatal 2, panic 1.
  // The 123 ms fraction never appears. The third zone is 3:30 behind UTC, so 13:15:25 UTC becomes
  // 09:45:25-03:30; an empty tag leaves only "[4242]:".
  const Case cases[] = {
      {"UTC0", Level::info, "zarn", "", "<6>2026-09-07T13:15:25Z 10.0.0.5 zarn[4242]: {\"a\":1}\n"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Level::warn, "zarn",
       "@cee: ", "<4>2026-09-07T15:15:25+02:00 10.0.0.5 zarn[4242]: @cee: {\"a\":1}\n"},
      {"<-0330>3:30", Level::error, "", "", "<3>2026-09-07T09:45:25-03:30 10.0.0.5 [4242]: {\"a\":1}\n"},
      {"UTC0", Level::trace, "t", "", "<7>2026-09-07T13:15:25Z 10.0.0.5 t[4242]: {\"a\":1}\n"},
      {"UTC0", Level::debug, "t", "", "<7>2026-09-07T13:15:25Z 10.0.0.5 t[4242]: {\"a\":1}\n"},
      {"UTC0", Level::fatal, "t", "", "<2>2026-09-07T13:15:25Z 10.0.0.5 t[4242]: {\"a\":1}\n"},
      {"UTC0", Level::panic, "t", "", "<1>2026-09-07T13:15:25Z 10.0.0.5 t[4242]: {\"a\":1}\n"},
  };
  for (const Case& c : cases) {
    // A new guard each iteration, so each case's zone is set before formatting and undone before
    // the next case.
    const ZoneGuard zone(c.zone);
    EXPECT_EQ(message(c.level, {.time = kTime, .host = "10.0.0.5", .tag = c.tag, .pid = 4242, .marker = c.marker}),
              c.want)
        << c.zone;
  }
}

TEST(SyslogMessage, LocalSocketFormHasShortStampAndNoHost) {
  const ZoneGuard zone("UTC0");
  EXPECT_EQ(message(Level::info, {.time = kTime, .localSocket = true, .host = "ignored", .tag = "zarn", .pid = 7}),
            "<6>Sep  7 13:15:25 zarn[7]: {\"a\":1}\n");
  // Ten days later is Sep 17; a one-digit day is padded with a space, as in "Sep  7".
  EXPECT_EQ(message(Level::info, {.time = kTime + 24h * 10, .localSocket = true, .tag = "", .pid = 7}),
            "<6>Sep 17 13:15:25 [7]: {\"a\":1}\n");
}

}  // namespace
}  // namespace loglib::detail
