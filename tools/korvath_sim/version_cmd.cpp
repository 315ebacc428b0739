// `korvath-sim version`: prints the engine version.
#include <cstdio>

#include "command.h"

namespace korvath {
const char* engineVersion();
}

namespace korvath::tools {
namespace {
int versionCommand(const std::vector<std::string>&) {
  std::printf("%s\n", engineVersion());
  return 0;
}
const SimCommand registration("version", "", versionCommand);
}  // namespace
}  // namespace korvath::tools
