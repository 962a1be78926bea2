#include "update/package_download.h"

#include <algorithm>

#include "update/signature.h"
#include "update/version.h"

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t WRITE_CHUNK = size_t(1) << 20;

}  // namespace

Result<int64_t> DownloadPackage(const UpdateUrl& url, const UpdatePackage& pkg, const SwapOptions& opt,
                                const std::function<Result<void>(std::string_view)>& write) {
  const auto deadline = Clock::now() + opt.deadline;
  const int64_t cap = pkg.expectedSize >= 1 ? pkg.expectedSize : MAX_UPDATE_BYTES;
  UpdateClientOptions copt{opt.caFile, std::chrono::seconds(12),
                           std::min<std::chrono::seconds>(std::chrono::seconds(30), opt.deadline)};
  auto cli = MakeUpdateClient(url, copt);
  Sha256 hash;
  int64_t received = 0;
  int status = 0;
  bool tooLarge = false, timedOut = false;
  std::string writeError;
  std::string pending;
  pending.reserve(WRITE_CHUNK + (64 << 10));
  auto lastReport = Clock::time_point{};
  auto res = cli->Get(
      url.target, HttpsHeaders{{"User-Agent", UPDATE_USER_AGENT}},
      [&](int s) {
        status = s;
        return s == 200;
      },
      [&](const char* data, size_t len) {
        if (Clock::now() > deadline) {
          timedOut = true;
          return false;
        }
        if (received + static_cast<int64_t>(len) > cap) {
          tooLarge = true;
          received += static_cast<int64_t>(len);
          return false;
        }
        // Small network reads are gathered into large writes.
        pending.append(data, len);
        if (pending.size() >= WRITE_CHUNK) {
          if (auto w = write(pending); !w) {
            writeError = w.error().message;
            return false;
          }
          pending.clear();
        }
        hash.Update(data, len);
        received += static_cast<int64_t>(len);
        if (opt.progress && Clock::now() - lastReport > std::chrono::milliseconds(250)) {
          lastReport = Clock::now();
          opt.progress(received, pkg.expectedSize);
        }
        return true;
      });
  if (!writeError.empty()) return Fail("lỗi ghi file cập nhật: " + writeError);
  if (tooLarge && pkg.expectedSize >= 1)
    return Fail("dung lượng file không khớp (" + std::to_string(received) + "/" + std::to_string(pkg.expectedSize) +
                " bytes), hãy thử lại");
  if (tooLarge) return Fail("file tải về quá lớn (hơn " + std::to_string(MAX_UPDATE_BYTES) + " bytes)");
  if (timedOut || (!res && Clock::now() > deadline))
    return Fail("lỗi tải bản cập nhật: quá thời gian " + std::to_string(opt.deadline.count()) + " s");
  if (status != 0 && status != 200) return Fail("tải bản cập nhật thất bại (HTTP " + std::to_string(status) + ")");
  if (!res) return Fail("lỗi tải bản cập nhật: " + httplib::to_string(res.error()));
  if (opt.progress) opt.progress(received, pkg.expectedSize);
  if (!pending.empty()) {
    if (auto w = write(pending); !w) return Fail("lỗi ghi file cập nhật: " + w.error().message);
  }

  if (received < MIN_UPDATE_DOWNLOAD)
    return Fail("file tải về quá nhỏ (" + std::to_string(received) + " bytes), có thể bị lỗi mạng");
  if (pkg.expectedSize >= 1 && received != pkg.expectedSize)
    return Fail("dung lượng file không khớp (" + std::to_string(received) + "/" + std::to_string(pkg.expectedSize) +
                " bytes), hãy thử lại");
  // The package is believed only once its bytes match the signed digest; nothing is opened before.
  if (hash.HexDigest() != pkg.sha256) return Fail("File cập nhật không khớp chữ ký, đã hủy.");
  return received;
}

}  // namespace vesk
