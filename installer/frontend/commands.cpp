/*
 * Defines the command texts and builds a CLI11 parser from them: a root command with a --silent
 * flag, plus install and uninstall subcommands. runCommandLine parses the arguments, copies the
 * flags into the registry, and then calls the action of the subcommand that was given, or prints
 * help when none was. Execute connects this to the real drivers and to stdout and stderr.
 */
#include "installer/frontend/commands.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/frontend/drivers.h"

namespace zarn {

const CommandText rootCommand{"zarn-setup", "CLI for setting up Kelmora ZARN!",
                              "zarn-setup is a command-line interface tool designed to help\n"
                              "you set up and configure Kelmora ZARN! with ease."};

const CommandText installCommand{"install", "Installs Kelmora ZARN!",
                                 "This command will install Kelmora ZARN! on the target system,\n"
                                 "automatically detecting and executing the appropriate installation\n"
                                 "steps based on the current state of the system.\n"
                                 "It can perform a new installation, an update/repair, or an upgrade\n"
                                 "from a previous version."};

const CommandText uninstallCommand{"uninstall", "Uninstalls and removes Kelmora ZARN!",
                                   "This command will completely uninstall Kelmora ZARN!,\n"
                                   "removing the service, stopping any running processes, and cleaning up \n"
                                   "all Kelmora ZARN! executable files and configuration files."};

namespace {

constexpr std::string_view kSilentHelp =
    "No user interaction, assume 'yes' to all prompts (implies EULA acceptance in full).";
constexpr std::string_view kRepairHelp =
    "Performs a repair installation, and resets the DB configuiration while keeping the data intact";

// Help shows a command's long description at its top and each subcommand's
// one-line summary in the list of subcommands.
class SummaryFormatter final : public CLI::Formatter {
 public:
  // CLI11 calls this for each subcommand row of help. Install and uninstall show their one-line
  // summary instead of the long description their App carries; any other subcommand keeps its
  // description.
  std::string make_subcommand(const CLI::App* sub) const override {
    std::string summary = sub->get_description();
    for (const CommandText* c : {&installCommand, &uninstallCommand}) {
      if (sub->get_name() == c->name) summary = c->summary;
    }
    std::ostringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true), summary, column_width_);
    return out.str();
  }
};

// The option values, bound by name into the registry after parsing.
struct Bound {
  bool silent = false;
  bool repair = false;
  std::vector<std::string> ignoredWords;
};

void buildTree(CLI::App& root, Bound& bound) {
  root.description(std::string(rootCommand.description));
  root.formatter(std::make_shared<SummaryFormatter>());
  // Options a subcommand does not know are looked up on the root, which is
  // what makes --silent valid before and after the subcommand's name.
  root.fallthrough();

  // The App gets the long description so that the subcommand's own help shows it at the top.
  CLI::App* install = root.add_subcommand(std::string(installCommand.name), std::string(installCommand.description));
  install->add_flag("-R,--repair", bound.repair, std::string(kRepairHelp));
  // Zero or more extra positional words are accepted and collected without being used, so they do
  // not cause a parse error.
  install->add_option("words", bound.ignoredWords)->expected(0, -1);

  // Registered on the root; fallthrough lets the install and uninstall subcommands accept it too.
  root.add_flag("-S,--silent", bound.silent, std::string(kSilentHelp));

  CLI::App* uninstall =
      root.add_subcommand(std::string(uninstallCommand.name), std::string(uninstallCommand.description));
  uninstall->add_option("words", bound.ignoredWords)->expected(0, -1);

  // Zero or one subcommand is allowed; with none, runCommandLine prints help.
  root.require_subcommand(0, 1);
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, Registry& registry, const CommandActions& actions,
                   std::ostream& out, std::ostream& err) {
  CLI::App root(std::string(rootCommand.summary), std::string(rootCommand.name));
  Bound bound;
  buildTree(root, bound);
  try {
    root.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports help requests as a "parse error" with exit code 0.
    const int code = root.exit(e, out, err);
    // Any non-zero CLI11 code becomes 1 and help keeps 0. In both cases no action runs and the
    // registry is not written.
    return code == 0 ? 0 : 1;
  }
  // The flags are stored only after a successful parse, and before the action runs, so the drivers
  // can read them.
  registry.set("silent", bound.silent);
  registry.set("repair", bound.repair);

  if (root.got_subcommand(std::string(installCommand.name))) {
    // An empty action is skipped and still yields status 0.
    if (actions.install) actions.install();
  } else if (root.got_subcommand(std::string(uninstallCommand.name))) {
    if (actions.uninstall) actions.uninstall();
  } else {
    out << root.help();
  }
  return 0;
}

void Execute(int argc, char** argv) {
  const CommandActions actions{.install = [] { DoInstall(); }, .uninstall = [] { DoUninstall(); }};
  // Only a parse error ends the process here; help and completed actions return normally.
  if (runCommandLine(argc, argv, configRegistry(), actions, std::cout, std::cerr) != 0) std::exit(1);
}

}  // namespace zarn
