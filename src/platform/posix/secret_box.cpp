/*
 * Encrypts short texts with libsodium's secretbox and stores them as a prefix plus base64 text.
 * Protecting and unprotecting both obtain the key through LoadKey, which caches it for the process
 * under a mutex. The decoded bytes are laid out as nonce, then authentication tag and ciphertext,
 * and both directions must agree on that order.
 */
#include "platform/secret_box.h"

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_util.h"

namespace vesk {
namespace {

std::string ConfigHome() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x;
  if (const char* h = std::getenv("HOME"); h && *h) return JoinPath(h, ".config");
  return ".config";
}

// The user's key, read or created once per process. A key file that another process creates at
// the same moment wins through O_EXCL, and both then read the same key.
Result<std::string> LoadKey() {
  static std::mutex mu;
  static std::string key;
  std::lock_guard<std::mutex> lock(mu);
  if (!key.empty()) return key;
  if (sodium_init() < 0) return Fail("libsodium init failed");
  std::string path = SecretKeyPath();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The length check rejects a file that another process is still writing. A file that keeps a
    // wrong length is not replaced: exclusive creation fails on it, and after three attempts the
    // call gives up.
    if (auto data = ReadFile(path); data && data->size() == crypto_secretbox_KEYBYTES) {
      key = *data;
      return key;
    }
    std::string dir = JoinPath(ConfigHome(), "vesk-vip");
    (void)MakeDirs(dir);
    ::chmod(dir.c_str(), 0700);
    std::string fresh(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(fresh.data(), fresh.size());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      ::usleep(20000);  // someone else is writing it; read theirs
      continue;
    }
    // The key is used only once it is fully written and synced, since values protected with a key
    // that was lost could not be recovered.
    bool ok = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) &&
              ::fsync(fd) == 0;
    ::close(fd);
    // A partial file left behind would block exclusive creation on later calls.
    if (!ok) {
      ::unlink(path.c_str());
      return Fail("cannot write secret key " + path);
    }
    key = fresh;
    return key;
  }
  return Fail("cannot read secret key " + path);
}

}  // namespace

std::string SecretKeyPath() { return JoinPath(JoinPath(ConfigHome(), "vesk-vip"), "secret.key"); }

bool IsProtectedSecret(const std::string& stored) { return stored.rfind(kProtectedPrefix, 0) == 0; }

Result<std::string> ProtectSecret(const std::string& plain) {
  auto key = LoadKey();
  if (!key) return tl::unexpected(key.error());
  // With a 24-byte nonce and a 16-byte tag, a 5-byte text gives a box of 45 bytes, which becomes
  // 60 base64 characters.
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(box.data());
  // A new random nonce for each call makes equal texts give different stored values, and the same
  // key must not meet a nonce twice.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        reinterpret_cast<const unsigned char*>(key->data()));
  std::string b64(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), nonce, box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL, which must not end up in the stored string.
  b64.resize(std::char_traits<char>::length(b64.c_str()));
  return kProtectedPrefix + b64;
}

Result<std::string> UnprotectSecret(const std::string& stored) {
  if (!IsProtectedSecret(stored)) return Fail("not a protected value");
  auto key = LoadKey();
  if (!key) return tl::unexpected(key.error());
  std::string b64 = stored.substr(std::char_traits<char>::length(kProtectedPrefix));
  // Decoded data is shorter than its base64 text, so this size is enough; len then tells how much
  // was filled.
  std::string box(b64.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), b64.data(),
                        b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return Fail("damaged protected value");
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
  // The length check above keeps this subtraction from wrapping below zero. A box of exactly 40
  // bytes yields an empty text.
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 nonce + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, nonce,
                                 reinterpret_cast<const unsigned char*>(key->data())) != 0)
    return Fail("protected with another key");
  return plain;
}

}  // namespace vesk
