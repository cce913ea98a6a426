// The command tree: zarn-setup with its install and uninstall subcommands.
#pragma once

#include <functional>
#include <iosfwd>
#include <string_view>

#include "installer/frontend/registry.h"

namespace zarn {

// One command's texts.
struct CommandText {
  std::string_view name;
  std::string_view summary;
  std::string_view description;  // lines joined by line feeds, none at the end
};

extern const CommandText rootCommand;
extern const CommandText installCommand;
extern const CommandText uninstallCommand;

// What the subcommands do once the command line is parsed.
struct CommandActions {
  std::function<void()> install;
  std::function<void()> uninstall;
};

// Parses `argv` (argv[0] is the program), fills `registry` with "silent" and
// "repair", and runs the chosen action. Help and parser errors go to `out`
// and `err`. Returns the exit status the parse calls for: 0 after help or a
// completed action, 1 after a parser error (no action runs then).
[[nodiscard]] int runCommandLine(int argc, const char* const* argv, Registry& registry, const CommandActions& actions,
                                 std::ostream& out, std::ostream& err);

// The program's entry: runs the command line over the process arguments
// with the process registry and the drivers, and ends the process with
// status 1 after a parser error. Returns after a completed action.
void Execute(int argc, char** argv);

}  // namespace zarn
