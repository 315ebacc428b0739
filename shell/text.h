// Text helpers shared by the shell's parts.
#pragma once

#include <string>

namespace korvath::shell {

// The bytes as UTF-8, every invalid sequence (bad lead byte, truncated, overlong, surrogate or
// past U+10FFFF) replaced by U+FFFD.
std::string toValidUtf8(const std::string& raw);

inline bool isValidUtf8(const std::string& s) { return toValidUtf8(s) == s; }

}  // namespace korvath::shell
