/*
 * Looks a path up in the generated table by binary search, decompresses the matching body into a
 * new string and pairs it with a content type. The type is worked out from the path at request
 * time rather than stored in the table. A path that is absent and a body that fails to decompress
 * give the same empty result, so a caller cannot tell them apart.
 */
#include "embedded_files.h"

#include <brotli/decode.h>

#include <cstring>

namespace korvath::shell {
namespace {

struct TypeRow {
  const char* ext;
  const char* type;
};

// Everything the client build produces; unknown extensions are served as bytes.
const TypeRow CLIENT_TYPES[] = {
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"txt", "text/plain; charset=utf-8"},
    {"map", "application/json"},
};

}  // namespace

// The directory part is cut off before looking for the dot: "/a.b/noext" leaves "noext", which has
// no extension and falls through to the byte type. Only A to Z are lowered, so "START.CSS" matches
// the "css" row whatever the locale.
std::string clientContentType(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& row : CLIENT_TYPES)
      if (ext == row.ext) return row.type;
  }
  return "application/octet-stream";
}

std::optional<EmbeddedFile> loadEmbeddedFile(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  size_t lo = 0, hi = EMBEDDED_FILE_COUNT;
  // The match, if there is one, stays within [lo, hi). This relies on the table being sorted in
  // the byte order that compare uses.
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = std::string_view(EMBEDDED_FILES[mid].path).compare(path);
    if (c == 0) {
      const EmbeddedEntry& e = EMBEDDED_FILES[mid];
      EmbeddedFile f;
      f.body.resize(e.size);
      // Goes in as the room available in the body and comes back as the number of bytes written.
      // An empty file skips the decoder and keeps 0.
      size_t outSize = e.size;
      if (e.size > 0 && BrotliDecoderDecompress(e.compressedSize, embeddedBodies() + e.offset, &outSize,
                                                reinterpret_cast<uint8_t*>(f.body.data())) != BROTLI_DECODER_RESULT_SUCCESS)
        return std::nullopt;
      f.body.resize(outSize);
      f.contentType = clientContentType(path);
      return f;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return std::nullopt;
}

}  // namespace korvath::shell
