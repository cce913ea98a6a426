// Running an external program under a time limit, without a shell.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "loglib/error.h"

namespace utilz {

struct CommandResult {
  std::string output;                  // all of standard output; empty when the program never started
  int exitCode = -1;                   // 0..255 when it exited by itself; -1 for a signal or a failed start
  std::optional<loglib::Error> error;  // none only for exit status 0
};

// Runs `name` with `args`, each one argument. A bare name is looked up on
// PATH; a name with a slash is used as it is. The working directory is the
// program's folder ("." for a bare name); the environment is the process's;
// standard input is /dev/null; standard output is captured whole; standard
// error is read and dropped. At `timeout` the program is killed (SIGKILL).
// Errors: "exit status N", "signal: killed" (or the signal's name), or a
// start error naming the program, folder or path with the system's text.
// Blocks the calling thread until the program has ended and been reaped.
[[nodiscard]] CommandResult ExecuteCommandEx(std::chrono::nanoseconds timeout, const std::string& name,
                                             const std::vector<std::string>& args);

// The seam the installer's steps run commands through.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  [[nodiscard]] virtual CommandResult run(std::chrono::nanoseconds timeout, const std::string& name,
                                          const std::vector<std::string>& args) = 0;
};

class ProcessRunner final : public CommandRunner {
 public:
  CommandResult run(std::chrono::nanoseconds timeout, const std::string& name,
                    const std::vector<std::string>& args) override {
    return ExecuteCommandEx(timeout, name, args);
  }
};

}  // namespace utilz
