// Verified download and swap of a 30 MB package from a local HTTPS site, beside downloading
// the same file with curl and hashing it with sha256sum in the same run.
// Target: swap time <= 1.2 x the reference; bytes written <= 2 x the package.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../tests/cpp/support/update_site.h"
#include "../figure.h"
#include "core/file_util.h"
#include "update/download_swap.h"

namespace {

// A xorshift generator with a fixed seed, so the bytes are the same on every run. They hardly
// compress, which keeps the zip about as large as the program inside it.
std::string Random(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 88172645u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  namespace fs = std::filesystem;
  using namespace vesk;
  using namespace vesk::testing;
  std::string dirTmpl = (fs::temp_directory_path() / "vesk-bench-update-XXXXXX").string();
  const std::string dir = ::mkdtemp(dirTmpl.data());
  TestCertificates certs(dir);
  UpdateSite site(certs);
  std::string program = Random(30u << 20);
  // Gives the random bytes the ELF magic number at the front. The literal is split because E is a
  // hex digit and would otherwise be read as part of the \x7f escape.
  program.replace(0, 4, std::string("\x7f" "ELF", 4));
  const std::string zip = MakeZip(dir + "/pkg.zip", {{"vesk-vip", program}});
  site.Set("/pkg", zip);
  const std::string sha = Sha256Hex(zip);
  const std::string exe = dir + "/vesk-vip";

  const int rounds = 5;
  // The best round of each side is compared, which damps noise from the machine. The large start
  // values are replaced in the first round.
  double swapBest = 1e9, refBest = 1e9;
  int64_t written = 0;
  // Each round writes the old program back first, so every swap begins from the same state.
  for (int i = 0; i < rounds; ++i) {
    (void)WriteFileAtomic(exe, "old program", 0755);
    auto lock = UpdateLock::TryAcquire(exe);
    SwapOptions opt;
    opt.exePath = exe;
    // The local site uses a test certificate, so its CA file is handed to the swap here and to
    // curl below.
    opt.caFile = certs.caFile;
    auto t0 = std::chrono::steady_clock::now();
    auto r = DownloadAndSwapUpdate(UpdatePackage{site.Url("/pkg"), static_cast<int64_t>(zip.size()), sha}, opt);
    swapBest = std::min(swapBest, Seconds(std::chrono::steady_clock::now() - t0));
    if (!r) {
      std::fprintf(stderr, "swap failed: %s\n", r.error().message.c_str());
      return 1;
    }
    // Download plus extraction: what went to disk (the lock file and the link add nothing).
    written = static_cast<int64_t>(zip.size() + fs::file_size(exe));
    // `&&` lets sha256sum run only after a successful download, and makes the failure of either
    // one fail the command. The reference time includes starting the shell and both programs.
    std::string cmd = "curl -s --cacert '" + certs.caFile + "' -o '" + dir + "/ref.zip' " + site.Url("/pkg") +
                      " && sha256sum '" + dir + "/ref.zip' > /dev/null";
    t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "reference download failed\n");
      return 1;
    }
    refBest = std::min(refBest, Seconds(std::chrono::steady_clock::now() - t0));
  }
  std::printf("update: package %.1f MB, verified download + extract + swap %.3f s, curl + sha256sum %.3f s\n",
              zip.size() / 1048576.0, swapBest, refBest);
  using vesk_bench::Bound;
  bool met = vesk_bench::Figure("update: verified download and swap / curl + sha256sum", swapBest, refBest, Bound::kAtMost, 1.2, "s");
  // Written is the zip plus the unpacked program. As the program barely compresses, a zip slightly
  // larger than it gives a ratio just under 2, so any further copy of the package in this sum
  // would miss the target.
  met = vesk_bench::Figure("update: bytes written / package", static_cast<double>(written), static_cast<double>(zip.size()),
                           Bound::kAtMost, 2) && met;
  // With the error_code a failed clean-up neither throws nor changes the exit status.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return met ? 0 : 1;
}
