// The client's files carried inside the program: a read-only table keyed by absolute path
// ("/index.html"), each body brotli-compressed, served decompressed on the application's own
// origin with a content type from the shell's own table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvath::shell {

struct EmbeddedEntry {
  const char* path;
  std::size_t offset;
  std::size_t compressedSize;
  std::size_t size;
};

// Generated at build time, sorted by path; terminated by an entry with a null path.
extern const EmbeddedEntry EMBEDDED_FILES[];
extern const std::size_t EMBEDDED_FILE_COUNT;
const unsigned char* embeddedBodies();

struct EmbeddedFile {
  std::string body;
  std::string contentType;
};

// The decompressed file at path ("/" means "/index.html"), or none.
std::optional<EmbeddedFile> loadEmbeddedFile(std::string_view path);

// Content type of a client file, by extension.
std::string clientContentType(std::string_view path);

}  // namespace korvath::shell
