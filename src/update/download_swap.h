#pragma once
// Downloading a verified package and swapping it in for the running executable.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"
#include "update/unique_fd.h"

namespace vesk {

// Smallest download and smallest extracted program accepted.
inline constexpr int64_t MIN_UPDATE_DOWNLOAD = 524288;
inline constexpr int64_t MIN_UPDATE_PROGRAM = 1048576;
// Largest download (when the manifest names no size) and largest extracted program.
inline constexpr int64_t MAX_UPDATE_BYTES = int64_t{256} << 20;

// Held from the download to the end of the relaunch, so two launchers of one executable never
// share temp files and cleanup never removes a download in progress.
class UpdateLock {
 public:
  // Non-blocking; an error when another process holds it.
  static Result<UpdateLock> TryAcquire(const std::string& exePath);
  UpdateLock(UpdateLock&&) = default;
  UpdateLock& operator=(UpdateLock&&) = default;

 private:
  explicit UpdateLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// `<exe>.update.lock`, and the temp-file name prefix `<exe>.update.` (six random characters follow).
std::string UpdateLockPath(const std::string& exePath);
std::string UpdateTempPrefix(const std::string& exePath);

struct UpdatePackage {
  std::string url;
  int64_t expectedSize = 0;  // 0: not given
  std::string sha256;        // signed hex digest; required
};

struct SwapOptions {
  std::string exePath;  // the program file to replace
  std::string caFile;
  std::chrono::seconds deadline{300};  // the whole transfer
  // Called now and then with bytes received and the expected total (0 when unknown).
  std::function<void(int64_t, int64_t)> progress;
};

// Downloads, checks size, hash and executable signature, extracts the program from a zip, and
// swaps it in: the previous program stays under `<exe>.old`, and at no moment is there no file
// under the program's name. Every failure leaves the program untouched and no temp file behind.
// The caller holds the UpdateLock. Yields the program's path.
Result<std::string> DownloadAndSwapUpdate(const UpdatePackage& pkg, const SwapOptions& opt);

// Copies the entry named like the program (last path component, letter case ignored) to the
// already created `dest`, within MAX_UPDATE_BYTES.
Result<void> extractExeFromZip(const std::string& zipPath, const std::string& dest, const std::string& exeName);

// Puts `<exe>.old` back under the program's name (after a new program failed to start).
Result<void> RestorePreviousExecutable(const std::string& exePath);

}  // namespace vesk
