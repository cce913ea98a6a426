// A child process whose controlling terminal is a pseudo-terminal the test
// holds: the test reads what the child shows and types keys at it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zarn::testing {

class PtyProcess {
 public:
  struct Options {
    std::vector<std::string> argv;         // argv[0] is the program path
    std::vector<std::string> env;          // "NAME=value", the whole environment
    std::optional<std::string> stdinData;  // piped into standard input when set
  };

  // Starts the child in a new session on a fresh pty. Aborts the test
  // process on a failed fork/openpty, which only happens on a broken host.
  explicit PtyProcess(const Options& options);
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;
  // Kills the child if it still runs and reaps it.
  ~PtyProcess();

  // Reads output until it contains `needle`; false on time-out or end.
  bool waitFor(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the terminal has left canonical mode (a key reader is ready).
  bool waitForRawMode(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void type(const std::string& bytes);
  // Reads the rest of the output and returns the exit status (-1 on signal).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  [[nodiscard]] const std::string& output() const { return output_; }
  // The settings of the terminal as the child sees them.
  [[nodiscard]] termios settings() const;
  // The settings the terminal had before the child started.
  [[nodiscard]] const termios& initialSettings() const { return initial_; }

 private:
  bool readSome(std::chrono::milliseconds timeout);

  int master_ = -1;
  int slave_ = -1;  // kept open so the terminal's settings stay readable
  pid_t pid_ = -1;
  std::string output_;
  bool reaped_ = false;
  termios initial_{};
};

// The exit status of a child, or -1 when a signal ended it.
[[nodiscard]] int exitStatusOf(int waitStatus);

}  // namespace zarn::testing
