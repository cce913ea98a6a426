// The systemctl helpers against a scripted runner, with waits in
// milliseconds.
#include "installer/steps/services.h"

#include <gtest/gtest.h>

#include <deque>

#include "installer/tests/capture.h"
#include "loglib/logger.h"

namespace zarn {
namespace {

using namespace std::chrono_literals;

// Records every command as "name arg…" and answers from a script. "status" and "is-active" take
// their codes from the same queue, so each existence check uses up one entry.
class ScriptedRunner final : public utilz::CommandRunner {
 public:
  // Exit codes for successive "is-active" checks; the last repeats.
  std::deque<int> isActive = {3};
  int startCode = 0;
  std::vector<std::string> calls;

  utilz::CommandResult run(std::chrono::nanoseconds, const std::string& name,
                           const std::vector<std::string>& args) override {
    std::string call = name;
    for (const auto& a : args) call += " " + a;
    calls.push_back(call);
    int code = 0;
    if (args[0] == "is-active" || args[0] == "status") {
      code = isActive.front();
      // The last code is never popped, so it answers every later check.
      if (isActive.size() > 1) isActive.pop_front();
    } else if (args[0] == "start") {
      code = startCode;
    }
    utilz::CommandResult r;
    r.exitCode = code;
    // A non-zero code carries the error "exit status N", which the helpers write into the log.
    if (code != 0) r.error = loglib::Error("exit status " + std::to_string(code));
    return r;
  }
};

class Services : public ::testing::Test {
 protected:
  // Builds a trace-level logger that writes JSON lines into sink_, an in-memory buffer.
  Services() {
    auto l = loglib::New("t", {loglib::OptDestination(loglib::DstCustomWriterJSON), loglib::OptIOWriter(sink_),
                               loglib::OptSeverity(loglib::SeverityTrace)});
    log_ = *l;
  }
  // Bundles the captured console, the logger, the scripted runner and the short timings into the
  // Host that every helper receives.
  Host host() { return Host{.console = cap_.console(), .log = *log_, .runner = runner_, .timings = fast_}; }
  std::string logText() {
    // Flushes first so that every entry written so far has reached sink_ before the text is read.
    log_->Flush();
    return sink_->text;
  }

  struct Sink final : loglib::ByteWriter {
    std::string text;
    loglib::Result<std::size_t> Write(std::string_view b) override {
      text.append(b);
      return b.size();
    }
  };
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
  std::shared_ptr<loglib::Logger> log_;
  // The console is built with colour off so that expected screen text is plain.
  console::CapturedConsole cap_{false};
  ScriptedRunner runner_;
  // With a 100 ms start timeout and a 10 ms poll interval, a wait that fails still ends quickly.
  ServiceTimings fast_{.commandTimeout = 1s, .startTimeout = 100ms, .pollInterval = 10ms};
};

// Existence is checked with "status" and activity with "is-active"; exit code 0 means true and 3
// means false, and the failure is logged with its "exit status 3" error.
TEST_F(Services, ChecksAnswerByExitStatus) {
  runner_.isActive = {0};
  EXPECT_TRUE(sysServiceExists(host(), serviceName));
  EXPECT_TRUE(sysIsServiceActive(host(), serviceName));
  runner_.isActive = {3};
  EXPECT_FALSE(sysIsServiceActive(host(), serviceName));
  EXPECT_EQ(runner_.calls,
            (std::vector<std::string>{"systemctl status kelmora-zarn", "systemctl is-active kelmora-zarn",
                                      "systemctl is-active kelmora-zarn"}));
  const std::string log = logText();
  EXPECT_NE(log.find(R"("comment":"Service exists")"), std::string::npos);
  EXPECT_NE(log.find(R"("error":"exit status 3","comment":"Error checking if service is active")"), std::string::npos);
  EXPECT_TRUE(cap_.text().empty()) << "helpers print nothing";
}

TEST_F(Services, StartWaitsUntilActiveAfterTheFirstPause) {
  // Three inactive answers followed by an active one give one start call and four checks, five
  // calls in all. The log records the timeout as 100, meaning milliseconds.
  runner_.isActive = {3, 3, 3, 0};
  EXPECT_TRUE(sysStartService(host(), serviceName));
  EXPECT_EQ(runner_.calls.size(), 5U) << "start, then four checks";
  const std::string log = logText();
  EXPECT_NE(log.find(R"("comment":"Waiting for service to start")"), std::string::npos);
  EXPECT_NE(log.find(R"("comment":"Service is now active")"), std::string::npos);
  EXPECT_NE(log.find(R"("fn":"sysWaitForService","serviceName":"kelmora-zarn","timeout":100,"tag":"+entry")"),
            std::string::npos)
      << log;
}

// The default queue {3} repeats forever, so the wait lasts the full 100 ms and, polling every 10
// ms, makes at least five calls.
TEST_F(Services, StartTimesOutWhenNeverActive) {
  const auto start = std::chrono::steady_clock::now();
  const auto s = sysStartService(host(), serviceName);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "timeout waiting for service to start");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_GE(runner_.calls.size(), 5U) << "failed checks do not end the wait early";
  EXPECT_NE(logText().find(R"("comment":"Timeout waiting for service to start")"), std::string::npos);
}

TEST_F(Services, StartErrorIsReturnedWithoutWaiting) {
  // A failing start returns its own error straight away, with no is-active check after it.
  runner_.startCode = 5;
  const auto s = sysStartService(host(), serviceName);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "exit status 5");
  EXPECT_EQ(runner_.calls.size(), 1U);
}

TEST_F(Services, StopStepSkipsSilentlyWhenNotRunning) {
  // When the service is reported as not existing, the stop step only logs a message and prints
  // nothing to the console.
  runner_.isActive = {3};
  stopZARNService(host());
  EXPECT_TRUE(cap_.text().empty());
  EXPECT_NE(logText().find(R"("comment":"ZARN service does not exist, skipping stop")"), std::string::npos);
}

TEST_F(Services, InstallStepSkipsARunningService) {
  // When status returns 0 the step prints SKIPPED and makes no further systemctl calls.
  runner_.isActive = {0};
  installZARNService(host());
  EXPECT_EQ(cap_.text(), "» Installing ZARN system service... ✓ SKIPPED\n");
  EXPECT_EQ(runner_.calls, std::vector<std::string>{"systemctl status kelmora-zarn"}) << "the daemon is not run";
}

}  // namespace
}  // namespace zarn
