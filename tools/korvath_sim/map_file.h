// Reading a map file for the map, match and navigation commands.
#pragma once

#include <string>

namespace korvath::tools {

// Reads the file at path into out, stopping one chunk past the map reader's size cap (the
// reader then refuses the text with its own message). False, with error set, when the file
// cannot be opened.
bool readMapFile(const std::string& path, std::string& out, std::string& error);

}  // namespace korvath::tools
