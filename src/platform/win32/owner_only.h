#pragma once
// Security attributes that let only the current user at a new file: a protected DACL with one
// entry, full access for the user of this process, nothing inherited from the folder. The
// Windows form of a file written 0600 (it may carry a control token or a password).
#include <windows.h>

#include <sddl.h>

#include <string>

namespace vesk::win32 {

class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buf(size, '\0');
    wchar_t* sid = nullptr;
    if (size && ::GetTokenInformation(token, TokenUser, buf.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid)) {
      const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
      ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr);
      ::LocalFree(sid);
    }
    ::CloseHandle(token);
    sa_.nLength = sizeof sa_;
    sa_.lpSecurityDescriptor = sd_;
    sa_.bInheritHandle = FALSE;
  }
  ~OwnerOnly() {
    if (sd_) ::LocalFree(sd_);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;

  // For CreateFileW; null (the folder's permissions) in the unlikely case the user's identity
  // could not be read, so the file is still written.
  SECURITY_ATTRIBUTES* get() { return sd_ ? &sa_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
  SECURITY_ATTRIBUTES sa_{};
};

// True for a POSIX mode that gives the group and others nothing (0600, 0700).
constexpr bool OwnerOnlyMode(unsigned mode) { return (mode & 077) == 0; }

}  // namespace vesk::win32
