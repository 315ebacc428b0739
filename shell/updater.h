// The updater facility: its configuration (endpoint path, minisign public key) and the
// signature check every downloaded package must pass. The launcher page drives check,
// download and install; until a release channel exists the check answers "no update".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvath::shell {

struct MinisignPublicKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> key{};
};

// Decodes the configured key: Base64 of the two-line public-key file (comment line, key line).
std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view base64File, std::string* error = nullptr);

// Verifies a minisign signature file (the four-line text) over data: the key id must match and
// both the data signature and the global signature over the trusted comment must verify.
// Accepts the plain ("Ed") and the prehashed ("ED") signature forms.
bool verifyMinisign(const MinisignPublicKey& key, std::string_view data, std::string_view signatureFile,
                    std::string* error = nullptr);

// The endpoint with "{{target}}" and "{{arch}}" filled in for this machine.
std::string updaterEndpoint(std::string_view pathTemplate, std::string_view target, std::string_view arch);

}  // namespace korvath::shell
