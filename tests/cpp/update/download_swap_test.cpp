// Download, verification, extraction and swap against a local HTTPS site.
#include "update/download_swap.h"

#include <cctype>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/utf8_path.h"
#include "support/end_process.h"
#include "update/cleanup_old_exe.h"
#include "update/update_fixture.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
const std::string NOT_A_PROGRAM = "file tải về không phải tệp thực thi Windows (.exe) hợp lệ";
#else
const std::string NOT_A_PROGRAM = "file tải về không phải tệp thực thi Linux (ELF) hợp lệ";
#endif

std::string UpperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A symbolic link at `link` to `target`; false where this account may not make one.
bool Symlink(const std::string& target, const std::string& link) {
  std::error_code ec;
  std::filesystem::create_symlink(Utf8Path(target), Utf8Path(link), ec);
  return !ec;
}

// Runs the download and swap directly, without a launcher, against packages served by the
// fixture's site. A test serves a body, passes its address, expected size and digest to the swap
// under the update lock, and then checks the result, the program's bytes and mode, and what else
// lies in the install folder. The later tests cover the lock itself, the cleanup of leftovers and
// the restoring of the previous program.
class DownloadSwap : public UpdateFixture {
 protected:
  Result<std::string> Run(const std::string& url, int64_t expected, const std::string& sha,
                          std::chrono::seconds deadline = 300s) {
    // Held until this method returns, so the swap runs under the lock and a test may call cleanup,
    // restore or another run afterwards.
    auto lock = UpdateLock::TryAcquire(exe);
    EXPECT_TRUE(lock);
    SwapOptions opt;
    opt.exePath = exe;
    opt.caFile = certs.caFile;
    opt.deadline = deadline;
    return DownloadAndSwapUpdate(UpdatePackage{url, expected, sha}, opt);
  }
  // Serves `body` as the package; yields its digest.
  std::string Serve(const std::string& body, const std::string& path = "/pkg") {
    // Calls such as Run(url, size, Serve(pkg)) work because arguments are evaluated before the
    // body of Run starts the download.
    site.Set(path, body);
    return Sha256Hex(body);
  }
  std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The archive is made outside the install folder, so it never counts as a leftover.
    return MakeZip(dir.path() + "/made.zip", entries);
  }
};

TEST_F(DownloadSwap, RefusalsLeaveTheProgramAndNoTempFile) {
  const std::string good = ProgramBytes(600000);
  const std::string goodSha = Sha256Hex(good);
  // Pads a zip past the smallest download with an incompressible second entry.
  const std::string noise = ProgramBytes(600000, 'z');

  struct Case {
    const char* name;
    std::function<void(UpdateSite&)> setup;
    std::string url;  // relative to the site unless absolute
    int64_t expected;
    std::string sha;  // "" = digest of what /pkg serves
    std::string wantError;
    std::chrono::seconds deadline = 300s;
  };
  auto serve = [](std::string body) { return [body](UpdateSite& s) { s.Set("/pkg", body); }; };
  const std::string otherZip = Zip({{"tools/", ""}, {"tools/helper", ProgramBytes(1100000)},
                                    {"uninstall", ProgramBytes(1100000)}, {"pad.bin", noise}});
  const std::string smallEntryZip = Zip({{PROGRAM_NAME, ProgramBytes(1048575)}, {"pad.bin", noise}});
  const std::string hugeEntryZip = Zip({{PROGRAM_NAME, std::string((size_t(256) << 20) + 1, '\0')}, {"pad.bin", noise}});
  std::vector<Case> cases = {
      {"plain http to another host", serve(good), "http://example.invalid/pkg", 0, goodSha, "chỉ tải bản cập nhật qua HTTPS"},
      {"empty address", serve(good), " ", 0, goodSha, "không tìm thấy đường dẫn tải bản cập nhật"},
      {"no signed digest", serve(good), "/pkg", 0, "-", "File cập nhật không khớp chữ ký, đã hủy."},
      {"404", [](UpdateSite&) {}, "/missing", 0, goodSha, "tải bản cập nhật thất bại (HTTP 404)"},
      {"500", [](UpdateSite& s) { s.Set("/pkg", Answer(500, "oops")); }, "/pkg", 0, goodSha,
       "tải bản cập nhật thất bại (HTTP 500)"},
      {"redirect to http is not followed",
       [](UpdateSite& s) { s.Set("/pkg", Redirect("http://127.0.0.1:1/pkg")); }, "/pkg", 0, goodSha,
       "tải bản cập nhật thất bại (HTTP 302)"},
      {"connection refused", serve(good), "https://127.0.0.1:1/pkg", 0, goodSha, "lỗi tải bản cập nhật: "},
      {"524 287 bytes is too small", serve(ProgramBytes(524287)), "/pkg", 0, "",
       "file tải về quá nhỏ (524287 bytes), có thể bị lỗi mạng"},
      {"size other than the manifest's", serve(good), "/pkg", 123456789, "", "dung lượng file không khớp (600000/123456789 bytes)"},
      {"larger than the manifest's size stops early", serve(good), "/pkg", 524288, "", "dung lượng file không khớp ("},
      {"one flipped byte", serve(good), "/pkg", 0, Sha256Hex(good.substr(0, 599999) + "x"),
       "File cập nhật không khớp chữ ký, đã hủy."},
      {"error page, not a program", serve(std::string(600000, '<')), "/pkg", 0, "",
       NOT_A_PROGRAM},
      {"body shorter than its Content-Length",
       [good](UpdateSite& s) { s.Set("/pkg", Truncated(good.substr(0, 300000), 600000)); }, "/pkg", 0, goodSha,
       "lỗi tải bản cập nhật: "},
      {"stalls past the deadline",
       [good](UpdateSite& s) { s.Set("/pkg", Stalling(good, 2500ms)); }, "/pkg", 0, goodSha,
       "lỗi tải bản cập nhật: ", 1s},
      {"zip holding only other programs", serve(otherZip), "/pkg", 0, "", "không tìm thấy " + PROGRAM_NAME + " bên trong gói .zip"},
      {"zip entry of 1 048 575 bytes", serve(smallEntryZip), "/pkg", 0, "", "file " + PROGRAM_NAME + " giải nén quá nhỏ (1048575 bytes)"},
      {"zip entry declared larger than the cap", serve(hugeEntryZip), "/pkg", 0, "", "trong gói .zip quá lớn"},
      {"PK but no zip", serve("PK" + std::string(600000, 'z')), "/pkg", 0, "", "không mở được gói nén cập nhật (.zip)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.Set("/pkg", Answer(404, ""));
    c.setup(site);
    std::string url = c.url.rfind("/", 0) == 0 ? site.Url(c.url) : c.url;
    std::string sha = c.sha.empty() ? Sha256Hex(site.Body("/pkg")) : c.sha;
    auto r = Run(url, c.expected, sha, c.deadline);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.wantError), std::string::npos) << r.error().message;
    EXPECT_EQ(Exe(), oldProgram);
    EXPECT_TRUE(Leftovers().empty()) << *Leftovers().begin();
  }
}

TEST_F(DownloadSwap, BareProgramOfTheSmallestSizeIsSwappedIn) {
  const std::string pkg = ProgramBytes(524288);
  auto r = Run(site.Url("/pkg"), 524288, Serve(pkg));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, exe);
  EXPECT_EQ(Exe(), pkg);
  EXPECT_EQ(ExeMode(), 0755);
  EXPECT_EQ(ReadFile(exe + ".old").value_or(""), oldProgram);
  EXPECT_EQ(Leftovers(), (std::set<std::string>{PROGRAM_NAME + ".old"}));
}

TEST_F(DownloadSwap, ZipYieldsTheProgramByItsOwnNameInAnyCase) {
  const std::string program = ProgramBytes(1048576, 'p');
  const std::string pkg = Zip({{"tools/", ""}, {"tools/other", ProgramBytes(1100000, 'q')}, {"bin/" + UpperCase(PROGRAM_NAME), program}});
  auto r = Run(site.Url("/pkg"), static_cast<int64_t>(pkg.size()), Serve(pkg));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(Exe(), program);
  EXPECT_EQ(ExeMode(), 0755);
  EXPECT_EQ(Leftovers(), (std::set<std::string>{PROGRAM_NAME + ".old"}));
  // Bytes downloaded per update equal the package.
  EXPECT_EQ(site.Requests("/pkg"), 1);
}

TEST_F(DownloadSwap, PlantedLinkIsNeverWrittenThrough) {
  const std::string victim = dir.path() + "/victim.txt";
  ASSERT_TRUE(WriteFileAtomic(victim, "keep me"));
  for (const std::string& name : {PROGRAM_NAME + ".update.tmp", PROGRAM_NAME + ".update.zip", std::string("VESK_VIP.update.tmp")}) {
    if (!Symlink(victim, installDir + "/" + name)) GTEST_SKIP() << "this account may not make symbolic links";
  }
  const std::string pkg = ProgramBytes(700000);
  ASSERT_TRUE(Run(site.Url("/pkg"), 0, Serve(pkg)));
  EXPECT_EQ(ReadFile(victim).value_or(""), "keep me");
  EXPECT_EQ(Exe(), pkg);
}

TEST_F(DownloadSwap, SecondUpdaterOfTheSameProgramIsRefused) {
  auto first = UpdateLock::TryAcquire(exe);
  ASSERT_TRUE(first);
  // Both attempts come from one process, so the lock must exclude a second holder there too, not
  // just another process.
  auto second = UpdateLock::TryAcquire(exe);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Đang tải bản cập nhật, vui lòng chờ...");
}

TEST_F(DownloadSwap, CleanupRemovesLeftoversOnlyWhenNoUpdateRuns) {
  const std::string victim = dir.path() + "/victim.txt";
  ASSERT_TRUE(WriteFileAtomic(victim, "keep me"));
  ASSERT_TRUE(WriteFileAtomic(exe + ".old", "old"));
  ASSERT_TRUE(WriteFileAtomic(exe + ".update.Ab12Cd", "partial"));
  ASSERT_TRUE(WriteFileAtomic(installDir + "/notes.txt", "mine"));
  // Windows lets only some accounts make links; the rest of the case holds without one.
  const bool linked = Symlink(victim, exe + ".update.Zz99Yy");
#ifndef _WIN32
  ASSERT_TRUE(linked);
#endif
  {
    auto held = UpdateLock::TryAcquire(exe);
    ASSERT_TRUE(held);
    CleanupOldExe(exe);
    EXPECT_EQ(Leftovers().size(), linked ? 4u : 3u);  // a download may be running: nothing touched
  }
  CleanupOldExe(exe);
  std::set<std::string> kept{"notes.txt"};
  if (linked) kept.insert(PROGRAM_NAME + ".update.Zz99Yy");
  EXPECT_EQ(Leftovers(), kept);
  EXPECT_EQ(ReadFile(victim).value_or(""), "keep me");
  EXPECT_EQ(Exe(), oldProgram);
}

// A program that runs while it is replaced, and still runs (from its `.old` name) when the next
// update comes: both swaps go through, and once it has ended the next start leaves nothing.
TEST_F(DownloadSwap, ARunningProgramIsReplacedAndSoIsItsRunningPredecessor) {
  const std::string running = ToolProgram("tool_fake_launcher");
  ASSERT_TRUE(WriteFileAtomic(exe, running, 0755));
  TempDir base;
  ASSERT_TRUE(MakeDirs(base / "webview_profiles"));
  auto pid = SpawnProcess(exe, {"-base=" + base.path()}, base.path());
  ASSERT_TRUE(pid) << pid.error().message;
  for (int i = 0; i < 500 && !FileExists(base / "webview_profiles/launcher_runtime.json"); ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(ProcessAlive(*pid));

  const std::string first = ProgramBytes(600000, '1');
  auto one = Run(site.Url("/pkg"), 0, Serve(first));
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(Exe(), first);
  EXPECT_EQ(ReadFile(exe + ".old").value_or(""), running);
  const std::string second = ProgramBytes(600000, '2');
  auto two = Run(site.Url("/pkg"), 0, Serve(second));
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(Exe(), second);
  EXPECT_EQ(ReadFile(exe + ".old").value_or(""), first);

  KillNow(*pid);
  for (int i = 0; i < 500 && ProcessAlive(*pid); ++i) std::this_thread::sleep_for(20ms);
  CleanupOldExe(exe);
  EXPECT_TRUE(Leftovers().empty()) << *Leftovers().begin();
  EXPECT_EQ(Exe(), second);
}

TEST_F(DownloadSwap, RestorePutsThePreviousProgramBack) {
  const std::string pkg = ProgramBytes(600000);
  ASSERT_TRUE(Run(site.Url("/pkg"), 0, Serve(pkg)));
  // The backup is moved, not copied, so the folder ends up without a ".old" file.
  ASSERT_TRUE(RestorePreviousExecutable(exe));
  EXPECT_EQ(Exe(), oldProgram);
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
}  // namespace vesk::testing
