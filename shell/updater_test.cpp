/*
 * Signs packages with freshly made keys and feeds the resulting files to the parser and verifier,
 * so no private key has to be stored. TestSigner writes the key and signature formats
 * independently of the code under test, and the two must agree byte for byte. The configured
 * public key is checked for form only.
 */
#include "updater.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "app_config.h"

namespace korvath::shell {
namespace {

std::string b64(const std::vector<unsigned char>& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating zero that libsodium writes, which must not end up in
  // the string.
  out.resize(out.size() - 1);
  return out;
}

std::vector<unsigned char> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// A signing key of the test's own, in the same file forms the release tooling produces.
struct TestSigner {
  // The id is the same for every signer, which lets the wrong-key test get past the id comparison.
  unsigned char pk[32], sk[64], id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  TestSigner() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  // The key carries the "Ed" mark even when signatures use the prehashed "ED" form. The id in the
  // comment is the id bytes in reverse order, and the parser does not look at it.
  std::string publicKeyConfig() const {
    std::vector<unsigned char> raw{'E', 'd'};
    raw.insert(raw.end(), id, id + 8);
    raw.insert(raw.end(), pk, pk + 32);
    return b64(bytesOf("untrusted comment: minisign public key 0807060504030201\n" + b64(raw) + "\n"));
  }
  std::string sign(const std::string& data, bool prehash, const std::string& trusted = "timestamp:1") const {
    std::vector<unsigned char> msg(data.begin(), data.end());
    if (prehash) {
      msg.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(msg.data(), msg.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         nullptr, 0);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, msg.data(), msg.size(), sk);
    std::vector<unsigned char> line{'E', static_cast<unsigned char>(prehash ? 'D' : 'd')};
    line.insert(line.end(), id, id + 8);
    line.insert(line.end(), sig, sig + 64);
    // Same layout as the verifier rebuilds: the raw signature, then the comment text without its
    // prefix.
    std::vector<unsigned char> global(sig, sig + 64);
    global.insert(global.end(), trusted.begin(), trusted.end());
    unsigned char gsig[64];
    crypto_sign_detached(gsig, nullptr, global.data(), global.size(), sk);
    return "untrusted comment: signature\n" + b64(line) + "\ntrusted comment: " + trusted + "\n" +
           b64(std::vector<unsigned char>(gsig, gsig + 64)) + "\n";
  }
};

TEST(Updater, TheConfiguredPublicKeyIsAWellFormedMinisignKey) {
  EXPECT_EQ(std::string(UPDATER_PUBLIC_KEY).size(), 152u);
  std::string error;
  EXPECT_TRUE(parseMinisignPublicKey(UPDATER_PUBLIC_KEY, &error)) << error;
  EXPECT_FALSE(parseMinisignPublicKey("bm90IGEga2V5"));  // "not a key"
}

TEST(Updater, PackagesVerifyOnlyWithTheirOwnKeyAndUntamperedContent) {
  TestSigner signer, other;
  auto key = parseMinisignPublicKey(signer.publicKeyConfig());
  ASSERT_TRUE(key);
  const std::string package = "package bytes";
  for (bool prehash : {false, true}) {
    std::string sig = signer.sign(package, prehash);
    std::string error;
    EXPECT_TRUE(verifyMinisign(*key, package, sig, &error)) << error;
    EXPECT_FALSE(verifyMinisign(*key, package + "!", sig));
    std::string tampered = sig;
    // The replacement has the same length and leaves the data signature intact, so only the global
    // signature can catch it.
    tampered.replace(tampered.find("timestamp:1"), 11, "timestamp:2");
    EXPECT_FALSE(verifyMinisign(*key, package, tampered));
  }
  auto otherKey = parseMinisignPublicKey(other.publicKeyConfig());
  ASSERT_TRUE(otherKey);
  // Both signers share one key id, so this refusal has to come from the signature itself.
  EXPECT_FALSE(verifyMinisign(*otherKey, package, signer.sign(package, false)));
  // A single line fails the line count before anything is decoded.
  EXPECT_FALSE(verifyMinisign(*key, package, "garbage"));
}

TEST(Updater, EndpointPlaceholdersAreFilledIn) {
  EXPECT_EQ(updaterEndpoint(UPDATER_ENDPOINT_PATH, "linux", "x86_64"), "/updates/linux-x86_64.json");
}

}  // namespace
}  // namespace korvath::shell
