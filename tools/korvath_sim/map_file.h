// Reading a map file for the map, match and navigation commands.
#pragma once

#include <string>

namespace korvath::tools {

// Reads the file at path into out. False, with error set, when the file cannot be opened or
// read, or is larger than the map reader takes (the message gives the file's size, read from
// the file system rather than counted, so nothing past the cap is read). A directory reads as
// no text, which the map reader refuses as not valid JSON.
bool readMapFile(const std::string& path, std::string& out, std::string& error);

}  // namespace korvath::tools
