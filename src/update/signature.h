#pragma once
// Release authentication: the Ed25519 signature of the manifest and the SHA-256 of a package.
#include <string>
#include <string_view>

#include <sodium.h>

#include "core/result.h"

namespace vesk {

// Checks `signatureText` (hex or base64 of a detached Ed25519 signature, surrounding spaces
// allowed) over the exact bytes of `message` with the hex public key `publicKeyHex`.
bool VerifyReleaseSignature(std::string_view message, std::string_view signatureText,
                            std::string_view publicKeyHex);

// True when `hex` reads as a 32-byte Ed25519 public key.
bool ValidPublicKeyHex(std::string_view hex);

// The release key a launcher checks updates with: the build's own key; `fromEnvironment` (may be
// null) only in a build that has none, so that tests can sign with a key of their own while no
// setting outside the program can change whom a release build trusts.
std::string EffectiveReleaseKey(std::string_view builtIn, const char* fromEnvironment);

// Incremental SHA-256; `HexDigest` ends it.
class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t len);
  std::string HexDigest();

 private:
  crypto_hash_sha256_state state_;
};

// SHA-256 of a whole file as lower-case hex.
Result<std::string> Sha256OfFile(const std::string& path);

}  // namespace vesk
