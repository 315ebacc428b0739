// Subcommand registry of the headless tool. Each area of the engine adds its subcommands in a
// file of its own with a static `SimCommand` registrar, so areas never edit a shared table.
#pragma once

#include <string>
#include <vector>

namespace korvath::tools {

// A subcommand receives the arguments after its name and returns the process exit status.
// Output goes to standard output; errors go to standard error.
using SimCommandFn = int (*)(const std::vector<std::string>& args);

struct SimCommand {
  SimCommand(const char* name, const char* usage, SimCommandFn fn);
};

}  // namespace korvath::tools
