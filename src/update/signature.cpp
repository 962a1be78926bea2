#include "update/signature.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "platform/utf8_path.h"
#include "update/unique_fd.h"

namespace vesk {
namespace {

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool FromHex(std::string_view hex, unsigned char* out, size_t outLen) {
  size_t len = 0;
  // Without an end pointer libsodium fails on the first character it cannot read, so trailing text
  // is refused; the length test catches valid but short input.
  return sodium_hex2bin(out, outLen, hex.data(), hex.size(), nullptr, &len, nullptr) == 0 && len == outLen;
}

bool SodiumReady() {
  // The static runs the set-up once per process. A result of 1 means libsodium was already
  // initialised, which also counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool ValidPublicKeyHex(std::string_view hex) {
  hex = Trim(hex);
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  return hex.size() == 2 * pk.size() && FromHex(hex, pk.data(), pk.size());
}

bool VerifyReleaseSignature(std::string_view message, std::string_view signatureText,
                            std::string_view publicKeyHex) {
  if (!SodiumReady()) return false;
  publicKeyHex = Trim(publicKeyHex);
  signatureText = Trim(signatureText);
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  if (publicKeyHex.size() != 2 * pk.size() || !FromHex(publicKeyHex, pk.data(), pk.size())) return false;
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  bool read = false;
  // Hex of the 64 signature bytes is exactly 128 characters; any other length is tried as base64,
  // where spaces and line breaks inside the text are skipped.
  if (signatureText.size() == 2 * sig.size()) {
    read = FromHex(signatureText, sig.data(), sig.size());
  } else {
    size_t len = 0;
    read = sodium_base642bin(sig.data(), sig.size(), signatureText.data(), signatureText.size(), " \r\n", &len,
                             nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
           len == sig.size();
  }
  if (!read) return false;
  return crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), pk.data()) == 0;
}

std::string EffectiveReleaseKey(std::string_view builtIn, const char* fromEnvironment) {
  if (!Trim(builtIn).empty()) return std::string(builtIn);
  return fromEnvironment ? std::string(fromEnvironment) : std::string();
}

Sha256::Sha256() {
  SodiumReady();
  crypto_hash_sha256_init(&state_);
}

void Sha256::Update(const void* data, size_t len) {
  crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), len);
}

std::string Sha256::HexDigest() {
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256_final(&state_, out.data());
  // Room for 64 digits and the terminating zero that sodium_bin2hex writes.
  std::array<char, 2 * crypto_hash_sha256_BYTES + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), out.data(), out.size());
  return std::string(hex.data());
}

Result<std::string> Sha256OfFile(const std::string& path) {
#ifdef _WIN32
  // Binary mode: the text mode default would end the read at a 0x1A byte.
  UniqueFd fd(::_wopen(Utf8Path(path).c_str(), O_RDONLY | O_BINARY | O_NOINHERIT));
#else
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
#endif
  if (!fd.valid()) return Fail("open " + path + ": " + std::strerror(errno));
  Sha256 h;
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    h.Update(buf.data(), static_cast<size_t>(n));
  }
  return h.HexDigest();
}

}  // namespace vesk
