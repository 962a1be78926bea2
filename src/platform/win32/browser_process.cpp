// The browser on Windows: Microsoft Edge (on every Windows 10 and 11) or Chrome, driven over
// the same DevTools pipe as on Linux. The pipe's two ends reach it as C runtime descriptors 3
// and 4 through the runtime's inherited-descriptor block (STARTUPINFO's lpReserved2), only
// those handles are inherited, and a kill-on-close job holds the browser and every helper it
// starts, so the browser never outlives the process that started it.
#include "platform/chromium/browser_process.h"

#include <io.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/win32/command_line_quote.h"
#include "platform/win32/wide.h"

namespace vesk::chromium {
namespace {

using win32::Handle;

bool IsFile(const std::wstring& path) {
  DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring SearchPathFor(const std::wstring& name) {
  if (name.find_first_of(L"\\/") != std::wstring::npos) return IsFile(name) ? name : L"";
  wchar_t buf[MAX_PATH * 4];
  DWORD n = ::SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(std::size(buf)), buf, nullptr);
  return n > 0 && n < std::size(buf) ? std::wstring(buf, n) : L"";
}

// The registry's App Paths entry, where installers record their program.
std::wstring AppPath(const wchar_t* exe) {
  std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t buf[MAX_PATH * 2];
    DWORD size = sizeof buf;
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) == ERROR_SUCCESS) {
      std::wstring path(buf);
      if (path.size() > 1 && path.front() == L'"') path = path.substr(1, path.find(L'"', 1) - 1);
      if (IsFile(path)) return path;
    }
  }
  return L"";
}

std::wstring EnvFolder(const wchar_t* name) {
  wchar_t buf[MAX_PATH * 2];
  DWORD n = ::GetEnvironmentVariableW(name, buf, static_cast<DWORD>(std::size(buf)));
  return n > 0 && n < std::size(buf) ? std::wstring(buf, n) : L"";
}

// The C runtime's inherited-descriptor block: a count, one flag byte per descriptor, then one
// handle per descriptor, packed without padding.
std::vector<BYTE> DescriptorBlock(const std::vector<HANDLE>& handles, const std::vector<BYTE>& flags) {
  const int count = static_cast<int>(handles.size());
  std::vector<BYTE> block(sizeof(int) + handles.size() + handles.size() * sizeof(HANDLE));
  std::memcpy(block.data(), &count, sizeof count);
  std::memcpy(block.data() + sizeof count, flags.data(), flags.size());
  std::memcpy(block.data() + sizeof count + flags.size(), handles.data(), handles.size() * sizeof(HANDLE));
  return block;
}

constexpr BYTE FOPEN = 0x01, FPIPE = 0x08, FDEV = 0x40;

}  // namespace

Result<std::string> FindBrowser() {
  if (const char* env = std::getenv("VESK_BROWSER"); env && *env) {
    std::wstring found = SearchPathFor(win32::Widen(env));
    if (found.empty()) return Fail(std::string("browser not found: ") + env);
    return win32::Narrow(found);
  }
  for (const wchar_t* exe : {L"msedge.exe", L"chrome.exe"}) {
    if (auto p = AppPath(exe); !p.empty()) return win32::Narrow(p);
  }
  const std::pair<const wchar_t*, const wchar_t*> usual[] = {
      {L"ProgramFiles(x86)", L"\\Microsoft\\Edge\\Application\\msedge.exe"},
      {L"ProgramFiles", L"\\Microsoft\\Edge\\Application\\msedge.exe"},
      {L"ProgramFiles", L"\\Google\\Chrome\\Application\\chrome.exe"},
      {L"ProgramFiles(x86)", L"\\Google\\Chrome\\Application\\chrome.exe"},
      {L"LOCALAPPDATA", L"\\Google\\Chrome\\Application\\chrome.exe"},
  };
  for (const auto& [folder, rest] : usual) {
    std::wstring base = EnvFolder(folder);
    if (!base.empty() && IsFile(base + rest)) return win32::Narrow(base + rest);
  }
  return Fail("no Microsoft Edge or Chrome found (set VESK_BROWSER)");
}

Result<std::unique_ptr<BrowserProcess>> BrowserProcess::Start(const std::string& program,
                                                              const std::vector<std::string>& args) {
  // toBrowser: we write, the browser reads on descriptor 3; fromBrowser: it writes on 4.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE toRead = nullptr, toWrite = nullptr, fromRead = nullptr, fromWrite = nullptr;
  if (!::CreatePipe(&toRead, &toWrite, &inherit, 1 << 20)) return Fail("pipe: " + win32::LastErrorText());
  Handle childIn(toRead), ourOut(toWrite);
  if (!::CreatePipe(&fromRead, &fromWrite, &inherit, 1 << 20)) return Fail("pipe: " + win32::LastErrorText());
  Handle ourIn(fromRead), childOut(fromWrite);
  // Our ends stay here, or the browser would never see the end of its input.
  ::SetHandleInformation(ourOut.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(ourIn.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr));
  const bool keepOutput = std::getenv("VESK_BROWSER_OUTPUT") != nullptr;

  // Descriptors 0-2 on NUL (or this process's own error output when asked), 3 and 4 the pipe.
  HANDLE err = keepOutput ? ::GetStdHandle(STD_ERROR_HANDLE) : nul.get();
  if (err == INVALID_HANDLE_VALUE || !err) err = nul.get();
  std::vector<HANDLE> fds = {nul.get(), nul.get(), err, childIn.get(), childOut.get()};
  std::vector<BYTE> flags = {FOPEN | FDEV, FOPEN | FDEV, FOPEN | FDEV, FOPEN | FPIPE, FOPEN | FPIPE};
  std::vector<HANDLE> inheritOnly = {childIn.get(), childOut.get()};
  if (nul) inheritOnly.push_back(nul.get());
  if (err != nul.get()) {
    // Our own error output may not be inheritable: hand the browser a copy that is.
    HANDLE dup = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), err, ::GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      fds[2] = dup;
      inheritOnly.push_back(dup);
    } else {
      fds[2] = nul.get();
    }
  }
  Handle errCopy(fds[2] != nul.get() ? fds[2] : nullptr);
  std::vector<BYTE> block = DescriptorBlock(fds, flags);

  // Only the handles above reach the browser: nothing else of ours (a listening socket, a
  // lock file) may live on in it.
  SIZE_T attrSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<BYTE> attrStore(attrSize);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrStore.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize))
    return Fail("attribute list: " + win32::LastErrorText());
  struct AttrsGone {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrsGone() { ::DeleteProcThreadAttributeList(a); }
  } attrsGone{attrs};
  if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inheritOnly.data(),
                                   inheritOnly.size() * sizeof(HANDLE), nullptr, nullptr))
    return Fail("handle list: " + win32::LastErrorText());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.cbReserved2 = static_cast<WORD>(block.size());
  si.StartupInfo.lpReserved2 = block.data();
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul.get();
  si.StartupInfo.hStdOutput = nul.get();
  si.StartupInfo.hStdError = fds[2];
  si.lpAttributeList = attrs;

  std::vector<std::wstring> wide{win32::Widen(program)};
  for (const auto& a : args) wide.push_back(win32::Widen(a));
  std::wstring line = win32::CommandLine(wide);

  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return Fail("job: " + win32::LastErrorText());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  PROCESS_INFORMATION pi{};
  // Suspended until it is in the job, so not one helper starts outside it.
  if (!::CreateProcessW(wide[0].c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                            CREATE_NO_WINDOW,
                        nullptr, nullptr, &si.StartupInfo, &pi))
    return Fail("start " + program + ": " + win32::LastErrorText());
  Handle process(pi.hProcess), thread(pi.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    std::string why = win32::LastErrorText();
    ::TerminateProcess(process.get(), 1);
    return Fail("job: " + why);
  }
  ::ResumeThread(thread.get());

  auto proc = std::unique_ptr<BrowserProcess>(new BrowserProcess());
  proc->pid_ = static_cast<pid_t>(pi.dwProcessId);
  proc->readFd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(ourIn.release()), _O_RDONLY | _O_BINARY);
  proc->writeFd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(ourOut.release()), _O_WRONLY | _O_BINARY);
  proc->job_ = job.release();
  proc->process_ = process.release();
  return proc;
}

void BrowserProcess::Kill(int graceMs) {
  if (!process_ || reaped_) return;
  HANDLE process = static_cast<HANDLE>(process_);
  HANDLE job = static_cast<HANDLE>(job_);
  ::WaitForSingleObject(process, graceMs > 0 ? static_cast<DWORD>(graceMs) : 0);
  // Helpers (renderers, GPU) are in the job too; none may stay behind, and Kill returns only
  // once they are gone.
  ::TerminateJobObject(job, 1);
  ::WaitForSingleObject(process, 5000);
  for (int i = 0; i < 200; ++i) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) ||
        info.ActiveProcesses == 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reaped_ = true;
}

BrowserProcess::~BrowserProcess() {
  Kill(0);
  if (readFd_ >= 0) ::_close(readFd_);
  if (writeFd_ >= 0) ::_close(writeFd_);
  if (process_) ::CloseHandle(static_cast<HANDLE>(process_));
  if (job_) ::CloseHandle(static_cast<HANDLE>(job_));
}

}  // namespace vesk::chromium
