/*
 * Builds the JSON answers that leave through the WebAssembly boundary and checks the texts that
 * enter it. An incoming text passes argText() for its length before parseArgJson() gives it to the
 * parser. Answers are malloc'ed copies, which is why korvath_result_free() releases them with
 * free().
 */
#include "wasm_result.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace korvath::wasm {
namespace {

char* copyOut(const std::string& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

}  // namespace

char* resultOk(const nlohmann::json& value) {
  nlohmann::json r = {{"ok", true}, {"value", value}};
  // The replace handler substitutes invalid UTF-8; the default one throws, and a throw from
  // resultError() would end the program, since guardJson() is noexcept.
  return copyOut(r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

char* resultError(std::string_view message) {
  nlohmann::json r = {{"ok", false}, {"error", std::string(message)}};
  return copyOut(r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string_view argText(const char* text, const char* what) {
  if (!text) throw std::invalid_argument(std::string(what) + ": missing");
  // The extra byte leaves room for the NUL of a text of exactly MAX_ARG_BYTES.
  const void* end = std::memchr(text, 0, MAX_ARG_BYTES + 1);
  if (!end) throw std::invalid_argument(std::string(what) + ": longer than " + std::to_string(MAX_ARG_BYTES) + " bytes");
  return std::string_view(text, static_cast<const char*>(end) - text);
}

nlohmann::json parseArgJson(const char* text, const char* what) {
  std::string_view s = argText(text, what);
  int depth = 0;
  bool tooDeep = false;
  nlohmann::json::parser_callback_t limit = [&](int d, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) {
      depth = d + 1;
      if (depth > MAX_JSON_DEPTH) tooDeep = true;
    }
    return !tooDeep;
  };
  nlohmann::json j = nlohmann::json::parse(s.begin(), s.end(), limit, false);
  // A parse whose outermost value the callback refused yields null, not a discarded value, so this
  // flag needs its own test.
  if (tooDeep) throw std::invalid_argument(std::string(what) + ": nested deeper than " + std::to_string(MAX_JSON_DEPTH));
  if (j.is_discarded()) throw std::invalid_argument(std::string(what) + ": not valid JSON");
  return j;
}

}  // namespace korvath::wasm

extern "C" {

EMSCRIPTEN_KEEPALIVE void korvath_result_free(char* result) { std::free(result); }

}  // extern "C"
