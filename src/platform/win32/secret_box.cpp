// Secrets protected with DPAPI for the current Windows user: no key file, and a value written
// under one user account does not open under another. Stored form: a marker of its own plus
// Base64, so a value protected on Linux reads as protected with another key.
#include "platform/secret_box.h"

#include <sodium.h>

#include "platform/win32/wide.h"

#include <wincrypt.h>
#include <dpapi.h>

namespace vesk {
namespace {

constexpr const char* kDpapiPrefix = "vesk-dpapi:v1:";
// Fixed extra entropy: another program of the same user cannot open the values by DPAPI alone.
constexpr char kEntropy[] = "vesk-vip secret box";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

DATA_BLOB Blob(const char* data, size_t size) {
  return DATA_BLOB{static_cast<DWORD>(size), reinterpret_cast<BYTE*>(const_cast<char*>(data))};
}

}  // namespace

std::string SecretKeyPath() { return ""; }  // DPAPI keeps the key with the user's account

bool IsProtectedSecret(const std::string& stored) {
  return StartsWith(stored, kDpapiPrefix) || StartsWith(stored, kProtectedPrefix);
}

Result<std::string> ProtectSecret(const std::string& plain) {
  if (sodium_init() < 0) return Fail("libsodium init failed");
  DATA_BLOB in = Blob(plain.data(), plain.size());
  DATA_BLOB entropy = Blob(kEntropy, sizeof kEntropy - 1);
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, L"vesk-vip", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return Fail("cannot protect the secret: " + win32::LastErrorText());
  std::string b64(sodium_base64_ENCODED_LEN(out.cbData, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), out.pbData, out.cbData, sodium_base64_VARIANT_ORIGINAL);
  ::LocalFree(out.pbData);
  b64.resize(std::char_traits<char>::length(b64.c_str()));
  return kDpapiPrefix + b64;
}

Result<std::string> UnprotectSecret(const std::string& stored) {
  if (!IsProtectedSecret(stored)) return Fail("not a protected value");
  if (!StartsWith(stored, kDpapiPrefix)) return Fail("protected with another key");
  if (sodium_init() < 0) return Fail("libsodium init failed");
  std::string b64 = stored.substr(std::char_traits<char>::length(kDpapiPrefix));
  std::string box(b64.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), b64.data(), b64.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 || len == 0)
    return Fail("damaged protected value");
  box.resize(len);
  DATA_BLOB in = Blob(box.data(), box.size());
  DATA_BLOB entropy = Blob(kEntropy, sizeof kEntropy - 1);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return Fail("protected with another key");
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return plain;
}

}  // namespace vesk
