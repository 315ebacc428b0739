/*
 * Reads minisign public keys and signature files and checks signatures with libsodium. Both
 * formats go through the same two steps, splitting into lines and decoding Base64, and then a
 * fixed length check makes the later copies at fixed offsets valid. Verification stops at the
 * first failed step and reports it through the optional error string.
 */
#include "updater.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace korvath::shell {
namespace {

// The decoded form is shorter than its text, so a buffer of the text's size is enough until len
// trims it. With no ignore set and no end pointer, libsodium rejects a stray character, a line
// break included, instead of stopping there.
bool decodeBase64(std::string_view text, std::vector<unsigned char>& out) {
  out.assign(text.size(), 0);
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(len);
  return true;
}

// The views point into the given text, which must outlive them. A final newline adds no empty
// line, while blank lines in between are kept and still count: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) nl = s.size();
    std::string_view line = s.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

// Returns false so that a check can report and leave in one statement; a null error drops the
// message.
bool fail(std::string* error, const char* what) {
  if (error) *error = what;
  return false;
}

// sodium_init returns 1 when the library is already set up, so only a negative result is a
// failure. The static keeps the outcome for later calls.
bool initSodium() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

// Base64 is undone twice: once for the whole configured file, then for the key line inside it.
std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view base64File, std::string* error) {
  std::vector<unsigned char> file;
  if (!decodeBase64(base64File, file)) {
    fail(error, "public key is not Base64");
    return std::nullopt;
  }
  std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  auto lines = splitLines(text);
  if (lines.size() < 2 || lines[0].rfind("untrusted comment:", 0) != 0) {
    fail(error, "public key file lacks its comment line");
    return std::nullopt;
  }
  std::vector<unsigned char> raw;
  // 42 bytes are the 2-byte algorithm mark, the 8-byte key id and the 32-byte key, which explains
  // the offsets 2 and 10 below.
  if (!decodeBase64(lines[1], raw) || raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
    fail(error, "public key line is not an Ed25519 minisign key");
    return std::nullopt;
  }
  MinisignPublicKey key;
  std::memcpy(key.keyId.data(), raw.data() + 2, 8);
  std::memcpy(key.key.data(), raw.data() + 10, 32);
  return key;
}

bool verifyMinisign(const MinisignPublicKey& key, std::string_view data, std::string_view signatureFile,
                    std::string* error) {
  if (!initSodium()) return fail(error, "crypto library unavailable");
  auto lines = splitLines(signatureFile);
  if (lines.size() < 4) return fail(error, "signature file is incomplete");
  if (lines[0].rfind("untrusted comment:", 0) != 0) return fail(error, "signature lacks its comment line");
  std::vector<unsigned char> sig;
  // 74 bytes are the 2-byte mark, the 8-byte key id and the 64-byte signature.
  if (!decodeBase64(lines[1], sig) || sig.size() != 74) return fail(error, "signature line is malformed");
  const std::string_view trustedPrefix = "trusted comment: ";
  if (lines[2].rfind(trustedPrefix, 0) != 0) return fail(error, "signature lacks its trusted comment");
  std::string_view trusted = lines[2].substr(trustedPrefix.size());
  std::vector<unsigned char> global;
  if (!decodeBase64(lines[3], global) || global.size() != 64) return fail(error, "global signature is malformed");
  // The id only picks out a mismatched key early with a clearer message; the proof is the
  // signature check further down.
  if (std::memcmp(sig.data() + 2, key.keyId.data(), 8) != 0) return fail(error, "signed with another key");

  const unsigned char* signature = sig.data() + 10;
  bool prehashed;
  if (sig[0] == 'E' && sig[1] == 'd')
    prehashed = false;
  else if (sig[0] == 'E' && sig[1] == 'D')
    prehashed = true;
  else
    return fail(error, "unknown signature algorithm");

  int rc;
  if (prehashed) {
    // The prehashed form signs the unkeyed hash at its full length instead of the data, so the
    // digest size here has to equal the signer's.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.key.data());
  }
  if (rc != 0) return fail(error, "signature does not verify");

  // The second signature covers the 64 signature bytes followed by the comment text without its
  // prefix. This ties the comment to this one signature, so a comment taken from another file does
  // not verify.
  std::vector<unsigned char> signedComment(signature, signature + 64);
  signedComment.insert(signedComment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global.data(), signedComment.data(), signedComment.size(), key.key.data()) != 0)
    return fail(error, "trusted comment signature does not verify");
  return true;
}

std::string updaterEndpoint(std::string_view pathTemplate, std::string_view target, std::string_view arch) {
  std::string out(pathTemplate);
  auto replace = [&out](std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a value that contains its own placeholder
    // cannot loop forever.
    for (size_t pos = out.find(from); pos != std::string::npos; pos = out.find(from, pos + to.size()))
      out.replace(pos, from.size(), to);
  };
  replace("{{target}}", target);
  replace("{{arch}}", arch);
  return out;
}

}  // namespace korvath::shell
