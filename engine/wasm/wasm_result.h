// Shared helpers of the WebAssembly boundary: every export that answers with data returns a
// JSON text allocated here, {"ok":true,"value":...} or {"ok":false,"error":"..."}, which the
// caller releases with korvath_result_free(). guardJson() turns any failure of the body into
// the error form, so one bad input never takes the module down.
//
// Strings passed in are NUL-terminated UTF-8 in module memory; argText() checks them against a
// size cap before anything reads them.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvath::wasm {

// The largest text an export accepts (match configs, event payloads).
inline constexpr std::size_t MAX_ARG_BYTES = 1 << 20;
// The deepest JSON nesting an export accepts.
inline constexpr int MAX_JSON_DEPTH = 64;

char* resultOk(const nlohmann::json& value);
char* resultError(std::string_view message);

// The argument as text; throws std::invalid_argument naming `what` when it is null or too long.
std::string_view argText(const char* text, const char* what);

// Parses outside JSON strictly (no comments, depth and size capped); throws
// std::invalid_argument naming `what` on malformed input.
nlohmann::json parseArgJson(const char* text, const char* what);

template <class Body>
char* guardJson(Body&& body) noexcept {
  try {
    return resultOk(body());
  } catch (const std::exception& e) {
    return resultError(e.what());
  } catch (...) {
    return resultError("unknown failure");
  }
}

}  // namespace korvath::wasm
