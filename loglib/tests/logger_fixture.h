// A logger writing raw JSON lines into memory, with a short stall time-out.
#pragma once

#include <gtest/gtest.h>

#include <cctype>

#include "logger_core.h"
#include "loglib/logger.h"
#include "test_writers.h"

namespace loglib {

class LoggerFixture : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kStall{100};

  // Destination 6 into `sink_` unless the options say otherwise.
  std::shared_ptr<Logger> makeLogger(std::vector<LoggerOption> options, std::string_view name = "test") {
    options.insert(options.begin(), {OptDestination(DstCustomWriterJSON), OptIOWriter(sink_)});
    auto log = detail::newLogger(name, options, kStall);
    EXPECT_TRUE(log) << (log ? "" : log.error().message());
    return log ? *log : nullptr;
  }

  [[nodiscard]] std::vector<std::string> lines() const { return sink_->lines(); }

  // The line without its "time" member, for exact comparison.
  static std::string withoutTime(std::string line) {
    const std::size_t at = line.find(R"("time":")");
    if (at == std::string::npos) return line;
    const std::size_t end = line.find("\",", at + 8);
    if (end != std::string::npos) line.erase(at, end + 2 - at);
    return line;
  }
  // Whether the line starts with {"time":"YYYY-MM-DD HH:MM:SS.mmm",
  static bool hasTimeStamp(const std::string& line) {
    const std::string_view shape = R"({"time":"dddd-dd-dd dd:dd:dd.ddd",)";
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
      if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
  }

  std::shared_ptr<testing::MemorySink> sink_ = std::make_shared<testing::MemorySink>();
};

}  // namespace loglib
