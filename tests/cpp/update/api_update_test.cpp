// "/api/update/check" and "/api/update/apply" of an in-process launcher against a local HTTPS
// update site; the relaunch starts real programs from a copy in a temp folder.
#include "update/api_update.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/api_fixture.h"
#include "launcher/base_dir.h"
#include "update/cleanup_old_exe.h"
#include "launcher/runtime_file.h"
#include "support/end_process.h"
#include "update/update_fixture.h"

namespace vesk::testing {
namespace {

// Points an in-process launcher at the fixture's site, CA file, program path and release key.
// Tests drive updates through the launcher's API, then compare the answer with the program file,
// the log and the site's request counts.
class UpdateApi : public UpdateFixture {
 protected:
  UpdateApi() : launcher(false) {
    launcher.s.exePath = exe;
    launcher.s.updateSite = site.Url("/");
    launcher.s.updateCaFile = certs.caFile;
    launcher.s.releasePubKey = key.PublicHex();
    // The launcher shares the test's process, so ending it after a relaunch would end the test; a
    // flag is raised instead.
    launcher.s.endAfterRelaunch = [this] { relaunched = true; };
  }
  Json Check(bool force = false) { return launcher.PostJson(force ? "/api/update/check?force=1" : "/api/update/check", Json::object()); }
  Json Apply() { return launcher.PostJson("/api/update/apply", Json::object()); }
  // A signed manifest for `version` naming the package at /pkg.
  void Publish(const std::string& version, const std::string& package, Json extra = Json::object()) {
    // Size and digest are taken from these bytes. A test that afterwards replaces /pkg alone gets
    // a package that no longer matches its signed manifest.
    site.Set("/pkg", package);
    Json m{{"version", version}, {"assetName", "vesk-vip.zip"}, {"assetSize", package.size()},
           {"sha256", Sha256Hex(package)}, {"downloadUrl", "/pkg"}};
    // Extra fields go in before signing and overwrite the defaults of the same name.
    for (auto& [k, v] : extra.items()) m[k] = v;
    site.SetSignedManifest(DumpJson(m), key);
  }
  bool Logged(const std::string& text) {
    for (const auto& e : launcher.s.store->GetLogs(0, ""))
      if (e.message.find(text) != std::string::npos) return true;
    return false;
  }

  // Built after the fixture's members and destroyed before them, so the site outlives the launcher
  // that asks it.
  InProcessLauncher launcher;
  // Atomic because the test polls it while the relaunch goes on after Apply() has answered.
  std::atomic<bool> relaunched{false};
};

// The expected latestVersion shows how far a check came: empty when the manifest was unreadable or
// its signature refused, 2.17.0 when a signed manifest was read but lacks something, and the
// running 2.16.0 when the site has no manifest.
TEST_F(UpdateApi, CheckFailuresAnswerInVietnamese) {
  ReleaseKey other;
  struct Case {
    const char* name;
    std::function<void(UpdateSite&, const ReleaseKey&)> setup;
    std::string pubKey;  // "" = the release key
    std::string wantError;
    std::string wantLatest;
  };
  // Any 64 hex digits will do as the digest, since a check fetches the manifest and its signature
  // but no package.
  const std::string manifest = R"({"version":"2.17.0","sha256":")" + std::string(64, 'a') + R"("})";
  // The manifests that are not JSON, lack a digest or name a plain http address are all properly
  // signed, so the error expected for them is about their content and not the signature.
  std::vector<Case> cases = {
      {"404", [](UpdateSite&, const ReleaseKey&) {}, "", "Chưa có file latest.json trên máy chủ cập nhật.", "2.16.0"},
      {"500", [](UpdateSite& s, const ReleaseKey&) { s.Set("/latest.json", Answer(500, "x")); }, "",
       "Máy chủ cập nhật trả về mã lỗi HTTP 500.", ""},
      {"not JSON", [](UpdateSite& s, const ReleaseKey& k) { s.SetSignedManifest("<html>", k); }, "",
       "Không đọc được dữ liệu cập nhật (latest.json).", ""},
      {"no signature", [&](UpdateSite& s, const ReleaseKey&) { s.Set("/latest.json", manifest); }, "",
       "Chữ ký bản cập nhật không hợp lệ.", ""},
      {"signed by another key", [&](UpdateSite& s, const ReleaseKey&) { s.SetSignedManifest(manifest, other); }, "",
       "Chữ ký bản cập nhật không hợp lệ.", ""},
      {"one manifest byte changed after signing",
       [&](UpdateSite& s, const ReleaseKey& k) {
         s.SetSignedManifest(manifest, k);
         // The signature answer is still the one made for 2.17.0, while the manifest now claims
         // 9.17.0.
         s.Set("/latest.json", R"({"version":"9.17.0","sha256":")" + std::string(64, 'a') + R"("})");
       },
       "", "Chữ ký bản cập nhật không hợp lệ.", ""},
      {"signed manifest without a digest",
       [](UpdateSite& s, const ReleaseKey& k) { s.SetSignedManifest(R"({"version":"2.17.0"})", k); }, "",
       "Dữ liệu cập nhật (latest.json) thiếu mã SHA-256 của gói.", "2.17.0"},
      {"plain http download",
       [&](UpdateSite& s, const ReleaseKey& k) {
         // A digest is included so that the missing-digest error cannot stand in for the one about
         // the address.
         s.SetSignedManifest(R"({"version":"2.17.0","downloadUrl":"http://cdn.example/p.zip","sha256":")" +
                                 std::string(64, 'a') + R"("})", k);
       },
       "", "Địa chỉ tải bản cập nhật phải dùng HTTPS.", "2.17.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case scripted. The "404" case has an empty setup and relies on
    // these two answers.
    site.Set("/latest.json", Answer(404, ""));
    site.Set("/latest.json.sig", Answer(404, ""));
    c.setup(site, key);
    launcher.s.releasePubKey = c.pubKey == "none" ? "" : key.PublicHex();
    // Without force, the cached result of the previous case would come back.
    Json r = Check(true);
    EXPECT_FALSE(JsonBool(r, "hasUpdate"));
    EXPECT_EQ(JsonString(r, "error"), c.wantError);
    EXPECT_EQ(JsonString(r, "latestVersion"), c.wantLatest);
    EXPECT_EQ(JsonString(r, "currentVersion"), "2.16.0");
  }
}

// What keeps a program from updating itself is said at check time, and an unreachable site is
// named by the host the program is configured with.
TEST_F(UpdateApi, CheckSaysWhatApplies) {
  const std::string manifest = R"({"version":"2.17.0","sha256":")" + std::string(64, 'a') + R"("})";
  site.SetSignedManifest(manifest, key);
  // The marker is looked for in the program's own folder, so it is created next to exe.
  const std::string marker = std::filesystem::path(exe).parent_path().string() + "/" + PACKAGED_MARKER;
  struct Case {
    const char* name;
    bool packaged;
    bool withKey;
    std::string wantError;
    bool wantPackaged, wantNoKey;
  };
  const Case cases[] = {
      {"installed from the Debian package", true, true, "Bản cài từ gói Debian: cập nhật bằng apt", true, false},
      {"packaged and without a key: apt still updates it", true, false, "Bản cài từ gói Debian: cập nhật bằng apt", true,
       false},
      {"no release key in this build", false, false, NO_KEY_UPDATE_TEXT, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the marker of the case before; removing a file that is not there is no error.
    std::filesystem::remove(marker);
    if (c.packaged) {
      ASSERT_TRUE(WriteFileAtomic(marker, ""));
    }
    launcher.s.releasePubKey = c.withKey ? key.PublicHex() : "";
    // Taken anew in each case, so the comparisons below cover this case's check and apply alone.
    const int before = site.TotalRequests();
    Json r = Check(true);
    EXPECT_EQ(site.TotalRequests(), before) << "the site is not asked";
    EXPECT_EQ(JsonString(r, "error"), c.wantError);
    EXPECT_EQ(JsonBool(r, "packaged"), c.wantPackaged);
    EXPECT_EQ(JsonBool(r, "noKey"), c.wantNoKey);
    EXPECT_FALSE(JsonBool(r, "hasUpdate"));
    EXPECT_EQ(JsonString(r, "currentVersion"), "2.16.0");
    // The apply is refused with the same words, nothing downloaded.
    EXPECT_EQ(JsonString(Apply(), "error"), c.wantError);
    EXPECT_EQ(site.TotalRequests(), before);
  }
  // With the marker gone and the key back, the same manifest is offered as an update, which shows
  // that the refusals above came from those two conditions and not from the site.
  std::filesystem::remove(marker);
  launcher.s.releasePubKey = key.PublicHex();
  Json ok = Check(true);
  EXPECT_TRUE(JsonBool(ok, "hasUpdate"));
  EXPECT_FALSE(JsonBool(ok, "packaged"));
  EXPECT_FALSE(JsonBool(ok, "noKey"));
  EXPECT_EQ(JsonString(ok, "site"), UpdateSiteHost(site.Url("/")));

  for (std::string address : {"https://127.0.0.1:1/", "https://localhost:1/rel/latest.json"}) {
    SCOPED_TRACE(address);
    launcher.s.updateSite = address;
    Json r = Check(true);
    const std::string host = address.find("localhost") != std::string::npos ? "localhost:1" : "127.0.0.1:1";
    EXPECT_EQ(JsonString(r, "error"), "Không kết nối được máy chủ cập nhật " + host + ".");
    EXPECT_EQ(JsonString(r, "site"), host);
  }
}

TEST(UpdateSiteHost, TakesTheHostOfAnAddress) {
  struct Case {
    const char* address;
    const char* host;
  };
  // Scheme, user info, path, query and surrounding blanks are dropped, while a port and the
  // brackets of an IPv6 address stay. An address without a scheme is accepted too.
  const Case cases[] = {
      {"https://update.vesk-vip.invalid/", "update.vesk-vip.invalid"},
      {" https://files.example.org/rel/latest.json ", "files.example.org"},
      {"https://user:pw@files.example.org:8443/x?y=1", "files.example.org:8443"},
      {"https://[::1]:9/", "[::1]:9"},
      {"files.example.org/rel", "files.example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(UpdateSiteHost(c.address), c.host);
  }
}

TEST_F(UpdateApi, ManifestFieldsAndAddressForms) {
  const std::string sha = std::string(64, 'b');
  // The blanks and the leading "v" must go from the version, giving 2.16.1-rc1. The notes are
  // trimmed as well, but their markup is passed on unchanged.
  site.SetSignedManifest(R"({"version":" v2.16.1-rc1 ","notes":" <b>x</b> ","sha256":")" + sha + R"("})", key, "/rel");
  for (std::string form : {"/rel", "/rel///", "/rel/latest.json", "/rel/LATEST.JSON"}) {
    SCOPED_TRACE(form);
    // The blanks around the address are part of the test. The first three forms must all lead to
    // /rel/latest.json.
    launcher.s.updateSite = "  " + site.Url(form) + " ";
    int before = site.TotalRequests();
    Json r = Check(true);
    // The ".json" ending is recognised in any letter case, but the file is requested as spelled,
    // and the site's lookup is case-sensitive. The repo field still has the file name cut off.
    if (form.find("LATEST") != std::string::npos) {
      // Any file ending in ".json" is the manifest itself; this one the site lacks.
      EXPECT_EQ(JsonString(r, "error"), "Chưa có file latest.json trên máy chủ cập nhật.");
      EXPECT_EQ(JsonString(r, "repo"), site.Url("/rel"));
      continue;
    }
    EXPECT_EQ(site.TotalRequests() - before, 2);  // manifest and signature
    // The site records requests by path without the query, so this finds the request although it
    // carried the "t" parameter.
    auto req = site.LastRequest("/rel/latest.json");
    EXPECT_TRUE(req.has_param("t"));
    EXPECT_EQ(req.get_header_value("User-Agent"), "Vesk-VIP-Launcher/2.16.0");
    EXPECT_EQ(req.get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(JsonString(r, "error"), "");
    // An error field that is present but empty would pass the comparison above; a successful check
    // must not have the field at all.
    EXPECT_FALSE(r.contains("error"));
    EXPECT_TRUE(JsonBool(r, "hasUpdate"));
    EXPECT_EQ(JsonString(r, "latestVersion"), "2.16.1-rc1");
    EXPECT_EQ(JsonString(r, "releaseName"), "Vesk VIP v2.16.1-rc1");
    EXPECT_EQ(JsonString(r, "notes"), "<b>x</b>");
    EXPECT_EQ(JsonString(r, "repo"), site.Url("/rel"));
    EXPECT_EQ(JsonString(r, "htmlUrl"), site.Url("/rel"));
    // The manifest names neither an asset nor a download address, so both come from the default
    // file name, placed in the manifest's folder.
    EXPECT_EQ(JsonString(r, "assetName"), "VESK_VIP.zip");
    EXPECT_EQ(JsonString(r, "downloadUrl"), site.Url("/rel/VESK_VIP.zip"));
  }
  // A key order the interface and peers rely on.
  launcher.s.updateSite = site.Url("/rel");
  Json r = Check(true);
  std::vector<std::string> keys;
  for (auto& [k, v] : r.items()) keys.push_back(k);
  // Comparing vectors checks the order as well as the names, so an added, dropped or moved field
  // fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"currentVersion", "latestVersion", "hasUpdate", "repo", "releaseName", "notes",
                                            "downloadUrl", "assetName", "assetSize", "htmlUrl", "checkedAt", "site",
                                            "packaged", "noKey"}));
  site.SetSignedManifest(R"({"version":"2.16","downloadUrl":"//files/p.zip"})", key, "/rel");
  r = Check(true);
  EXPECT_FALSE(JsonBool(r, "hasUpdate"));
  // The leading "//" is not taken as the start of a host name: "//files/p.zip" becomes the path
  // files/p.zip under /rel.
  EXPECT_EQ(JsonString(r, "downloadUrl"), site.Url("/rel/files/p.zip"));
}

TEST_F(UpdateApi, SecondCheckWithoutForceIsTheCachedOne) {
  // Nothing has been published, so the result being cached is that of a failed check.
  Json first = Check();
  int requests = site.TotalRequests();
  // Longer than a second, so a checkedAt taken anew would differ even if it counts whole seconds,
  // and the equality below would fail.
  std::this_thread::sleep_for(1100ms);
  Json second = Check();
  EXPECT_EQ(second, first);
  EXPECT_EQ(site.TotalRequests(), requests);
  Json forced = Check(true);
  EXPECT_GT(site.TotalRequests(), requests);
  EXPECT_NE(JsonString(forced, "checkedAt"), "");
}

TEST_F(UpdateApi, ApplySwapsAndRelaunchesWithTheBase) {
  // This program writes a runtime file and answers /api/state with its token, so it can show that
  // it has taken over.
  const std::string program = ToolProgram("tool_fake_launcher");
  Publish("2.17.0", MakeZip(dir.path() + "/p.zip", {{PROGRAM_NAME, program}}));
  Json r = Apply();
  ASSERT_TRUE(JsonBool(r, "ok")) << r.dump();
  EXPECT_EQ(JsonString(r, "version"), "2.17.0");
  EXPECT_EQ(JsonString(r, "message"), "Đã tải xong Vesk VIP v2.17.0! Đang tự động khởi động lại Launcher...");
  // The swap is complete by the time Apply() answers, and the previous program is kept beside it
  // under ".old"; the relaunch comes later.
  EXPECT_EQ(Exe(), program);
  EXPECT_EQ(ReadFile(exe + ".old").value_or(""), oldProgram);
  // Until this launcher has ended, a second apply is refused.
  EXPECT_EQ(JsonString(Apply(), "error"), "Đang tải bản cập nhật, vui lòng chờ...");
  ASSERT_TRUE(Eventually([&] { return relaunched.load(); }, 20s));
  const std::string base = launcher.dir.path();
  auto record = ReadFile(base + "/relaunch_record.txt");
  ASSERT_TRUE(record);
  EXPECT_NE(record->find("arg -base=" + base + "\n"), std::string::npos) << *record;
  EXPECT_NE(record->find("cwd " + base + "\n"), std::string::npos) << *record;
  auto rt = ReadRuntimeFile(RuntimeFilePath(base));
  ASSERT_TRUE(rt);
  // The runtime file must now belong to the new process, not to this one.
  EXPECT_NE(rt->pid, ::getpid());
  EXPECT_TRUE(Logged("⬇ Đang tải Vesk VIP v2.17.0 (vesk-vip.zip)..."));
  EXPECT_TRUE(Logged("✅ Đã tải xong Vesk VIP v2.17.0 -> Đang tự khởi động lại Launcher..."));
  KillNow(rt->pid);
}

TEST_F(UpdateApi, NewProgramThatExitsAtOnceIsRolledBack) {
  const std::string runtime = RuntimeFilePath(launcher.dir.path());
  // The in-process launcher's own entry, written first so that the test can see it is still in
  // force after the rollback.
  ASSERT_TRUE(WriteRuntimeFile(runtime, LauncherRuntimeFile{::getpid(), launcher.s.port, launcher.s.token}));
  // This program exits at once and writes no runtime file. It is published bare, not in a zip,
  // although the manifest's asset name ends in ".zip".
  Publish("2.17.0", ToolProgram("tool_record_args"));
  // Apply() reports success once the program is swapped. That the new one fails to start shows
  // afterwards, in the log and the restored file.
  ASSERT_TRUE(JsonBool(Apply(), "ok"));
  ASSERT_TRUE(Eventually([&] { return Logged("❌ Cập nhật thất bại: bản mới không khởi động được, đã khôi phục bản cũ."); }, 20s));
  EXPECT_FALSE(relaunched);
  EXPECT_EQ(Exe(), oldProgram);
  EXPECT_TRUE(Leftovers().empty());
  auto rt = ReadRuntimeFile(runtime);
  ASSERT_TRUE(rt);
  EXPECT_EQ(rt->pid, ::getpid());
  EXPECT_EQ(rt->port, launcher.s.port);
  // The launcher carries on and can try again.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(launcher.s.updateMu);
    return !launcher.s.updating;
  }));
  site.Set("/pkg", Answer(404, ""));
  // A download error instead of the "already downloading" refusal proves that a new attempt really
  // ran.
  EXPECT_EQ(JsonString(Apply(), "error"), "tải bản cập nhật thất bại (HTTP 404)");
}

// A new program that writes its runtime file and then dies has not taken over: the old one goes
// back under its name and this launcher goes on serving, findable again.
TEST_F(UpdateApi, NewProgramThatStartsAndThenDiesIsRolledBack) {
  const std::string runtime = RuntimeFilePath(launcher.dir.path());
  ASSERT_TRUE(WriteRuntimeFile(runtime, LauncherRuntimeFile{::getpid(), launcher.s.port, launcher.s.token}));
  // This one writes its own pid, port 1 and the token "dying", lives for about 300 ms and exits,
  // so a runtime file alone must not count as a takeover.
  Publish("2.17.0", ToolProgram("tool_dying_launcher"));
  ASSERT_TRUE(JsonBool(Apply(), "ok"));
  ASSERT_TRUE(Eventually([&] { return Logged("❌ Cập nhật thất bại: bản mới không khởi động được, đã khôi phục bản cũ."); }, 30s));
  EXPECT_FALSE(relaunched);
  EXPECT_EQ(Exe(), oldProgram);
  // The dying program had overwritten this file, so pid and token must have been put back to this
  // launcher's.
  auto rt = ReadRuntimeFile(runtime);
  ASSERT_TRUE(rt);
  EXPECT_EQ(rt->pid, ::getpid());
  EXPECT_EQ(rt->token, launcher.s.token);
  EXPECT_TRUE(launcher.State().is_object());
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(launcher.s.updateMu);
    return !launcher.s.updating;
  }));
}

TEST_F(UpdateApi, ApplyRefusalsAreLoggedAndMoveNothing) {
  EXPECT_EQ(JsonString(Apply(), "error"), "Chưa có file latest.json trên máy chủ cập nhật.");
  // The same version as the running one, so there is nothing newer to install.
  Publish("2.16.0", ProgramBytes(600000));
  EXPECT_EQ(JsonString(Apply(), "error"), "Bạn đang dùng phiên bản mới nhất rồi!");
  // A replayed older manifest, validly signed, cannot downgrade.
  Publish("v2.15.0", ProgramBytes(600000));
  EXPECT_EQ(JsonString(Apply(), "error"), "Bạn đang dùng phiên bản mới nhất rồi!");
  const std::string pkg = ProgramBytes(600000);
  Publish("2.17.0", pkg);
  std::string tampered = pkg;
  // Flipping one bit leaves the size as the manifest states it, so the digest is what has to catch
  // the change.
  tampered[1000] ^= 1;
  site.Set("/pkg", tampered);
  Json r = Apply();
  EXPECT_EQ(JsonString(r, "error"), "File cập nhật không khớp chữ ký, đã hủy.");
  EXPECT_TRUE(Logged("❌ Cập nhật thất bại: File cập nhật không khớp chữ ký, đã hủy."));
  EXPECT_EQ(Exe(), oldProgram);
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_FALSE(relaunched);
}

// A program a system package installed is left to the package manager: no download, and not
// even a lock file beside it.
TEST_F(UpdateApi, APackagedProgramIsNeverReplaced) {
  const std::string folder = std::filesystem::path(exe).parent_path().string();
  ASSERT_TRUE(WriteFileAtomic(folder + "/" + PACKAGED_MARKER, ""));
  // A valid, newer package is on offer, so the refusal can be put down to the marker.
  Publish("2.17.0", ProgramBytes(600000));
  EXPECT_EQ(JsonString(Apply(), "error"), PACKAGED_UPDATE_TEXT);
  // Called directly as well, because the cleanup has to leave a packaged program alone too; the
  // checks below cover both calls.
  CleanupOldExe(exe);
  EXPECT_EQ(Exe(), oldProgram);
  EXPECT_FALSE(FileExists(exe + ".update.lock"));
  EXPECT_FALSE(relaunched);
}

TEST_F(UpdateApi, TwoAppliesAtOnceRunOneDownload) {
  Publish("2.17.0", ProgramBytes(600000));
  // The same bytes with a 1.5 s pause after the headers: the digest still matches, and the second
  // apply gets time to arrive during the download.
  site.Set("/pkg", Stalling(site.Body("/pkg"), 1500ms));
  std::thread first([&] { (void)Apply(); });
  // The site counts a request before it stalls, so a count of 1 means that the first download is
  // under way.
  ASSERT_TRUE(Eventually([&] { return site.Requests("/pkg") == 1; }));
  EXPECT_EQ(JsonString(Apply(), "error"), "Đang tải bản cập nhật, vui lòng chờ...");
  first.join();
  // Checked after the join, so a late second download would be counted as well.
  EXPECT_EQ(site.Requests("/pkg"), 1);
}

}  // namespace
}  // namespace vesk::testing
