// korvath-sim: the headless command line over the engine. The same sources build natively
// and to WebAssembly; both builds print byte-identical output for the same arguments.
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "command.h"

namespace korvath::tools {
namespace {

struct Entry {
  const char* usage;
  SimCommandFn fn;
};

std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> commands;
  return commands;
}

void printUsage() {
  std::fprintf(stderr, "usage: korvath-sim COMMAND [ARGS...]\ncommands:\n");
  for (const auto& [name, entry] : registry()) std::fprintf(stderr, "  %s %s\n", name.c_str(), entry.usage);
}

}  // namespace

SimCommand::SimCommand(const char* name, const char* usage, SimCommandFn fn) { registry()[name] = Entry{usage, fn}; }

}  // namespace korvath::tools

int main(int argc, char** argv) {
  using namespace korvath::tools;
  if (argc < 2) {
    printUsage();
    return 2;
  }
  std::string name = argv[1];
  auto it = registry().find(name);
  if (it == registry().end()) {
    std::fprintf(stderr, "korvath-sim: unknown command '%s'\n", name.c_str());
    printUsage();
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    int rc = it->second.fn(args);
    std::fflush(stdout);
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvath-sim %s: %s\n", name.c_str(), e.what());
    return 1;
  }
}
