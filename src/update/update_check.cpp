#include "update/update_check.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "core/local_time.h"
#include "update/signature.h"
#include "update/update_http.h"
#include "update/version.h"

namespace vesk {
namespace {

// A manifest is a few kilobytes; anything far larger is not one.
constexpr size_t MAX_MANIFEST_BYTES = 1 << 20;

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool EndsWithJson(const std::string& s) {
  if (s.size() < 5) return false;
  std::string tail = s.substr(s.size() - 5);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".json";
}

bool IsHex64(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// NoRequest means the address was refused, NoAnswer that no response arrived. Ok covers every HTTP
// status, 404 included, so callers must test `status` as well.
struct Fetched {
  enum class Kind { Ok, NoRequest, NoAnswer } kind = Kind::NoAnswer;
  int status = 0;
  std::string body;
};

// One GET with a cache-busting query and a bounded body.
Fetched FetchFresh(const std::string& address, const std::string& caFile) {
  Fetched f;
  auto url = ParseUpdateUrl(address);
  if (!url) {
    f.kind = Fetched::Kind::NoRequest;
    return f;
  }
  auto cli = MakeUpdateClient(*url, UpdateClientOptions{caFile});
  std::string target = url->target + (url->target.find('?') == std::string::npos ? "?t=" : "&t=") +
                       std::to_string(static_cast<int64_t>(std::time(nullptr)));
  HttpsHeaders headers{{"User-Agent", UPDATE_USER_AGENT}, {"Cache-Control", "no-cache"}};
  bool tooLarge = false;
  auto res = cli->Get(
      target, headers,
      [&](int status) {
        f.status = status;
        return true;
      },
      [&](const char* data, size_t len) {
        if (f.body.size() + len > MAX_MANIFEST_BYTES) {
          tooLarge = true;
          return false;
        }
        f.body.append(data, len);
        return true;
      });
  if (!res && !tooLarge) return f;
  f.kind = Fetched::Kind::Ok;
  if (tooLarge) f.body.clear();  // reads as a broken manifest
  else f.status = *res;
  return f;
}

// A missing key and a value that is not a string both give an empty string, which CheckForUpdate
// treats as absent.
std::string ManifestString(const Json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? Trim(it->get<std::string>()) : std::string();
}

}  // namespace

// A setting ending in "up/" gives a base ending in "up" and a manifest ending in "up/latest.json".
// A setting ending in "up/beta.json" is taken as the manifest itself, and its base again ends in
// "up".
UpdateSiteAddress ResolveUpdateSite(const std::string& site) {
  std::string base = Trim(site);
  if (base.empty()) base = VESK_UPDATE_SITE;
  // The built-in site has not been trimmed yet when it replaces an empty setting.
  base = Trim(base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  UpdateSiteAddress a{base, base + "/latest.json"};
  if (EndsWithJson(base)) {
    a.manifest = base;
    auto slash = base.rfind('/');
    if (slash != std::string::npos && slash > 0) a.base = base.substr(0, slash);
  }
  return a;
}

std::string UpdateSiteHost(const std::string& address) {
  std::string rest = Trim(address);
  if (auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  return rest;
}

Json UpdateCheckResultJson(const UpdateCheckResult& r) {
  Json j{{"currentVersion", r.currentVersion}, {"latestVersion", r.latestVersion},
         {"hasUpdate", r.hasUpdate},           {"repo", r.repo},
         {"releaseName", r.releaseName},       {"notes", r.notes},
         {"downloadUrl", r.downloadUrl},       {"assetName", r.assetName},
         {"assetSize", r.assetSize},           {"htmlUrl", r.htmlUrl},
         {"checkedAt", r.checkedAt}};
  if (!r.error.empty()) j["error"] = r.error;
  j["site"] = r.site;
  j["packaged"] = r.packaged;
  j["noKey"] = r.noKey;
  return j;
}

UpdateCheckResult CheckForUpdate(const UpdateSettings& settings) {
  auto site = ResolveUpdateSite(settings.site);
  UpdateCheckResult r;
  r.currentVersion = CURRENT_VERSION;
  r.repo = site.base;
  r.htmlUrl = site.base;
  r.checkedAt = LocalClockText();
  r.site = UpdateSiteHost(site.base);
  // The system's package manager updates what it installed; the site is not asked.
  if (settings.packaged) {
    r.packaged = true;
    r.error = PACKAGED_UPDATE_TEXT;
    return r;
  }
  // Without the key no manifest can be believed, so no update can ever be installed.
  if (Trim(settings.publicKeyHex).empty()) {
    r.noKey = true;
    r.error = NO_KEY_UPDATE_TEXT;
    return r;
  }

  auto manifest = FetchFresh(site.manifest, settings.caFile);
  if (manifest.kind == Fetched::Kind::NoRequest) {
    r.error = "Không tạo được yêu cầu kiểm tra cập nhật.";
    return r;
  }
  if (manifest.kind == Fetched::Kind::NoAnswer) {
    r.error = "Không kết nối được máy chủ cập nhật " + r.site + ".";
    return r;
  }
  if (manifest.status == 404) {
    r.latestVersion = CURRENT_VERSION;
    r.error = "Chưa có file latest.json trên máy chủ cập nhật.";
    return r;
  }
  if (manifest.status != 200) {
    r.error = "Máy chủ cập nhật trả về mã lỗi HTTP " + std::to_string(manifest.status) + ".";
    return r;
  }
  // Nothing of the manifest is believed before its signature checks out.
  auto sig = FetchFresh(site.manifest + ".sig", settings.caFile);
  if (sig.kind != Fetched::Kind::Ok || sig.status != 200 ||
      !VerifyReleaseSignature(manifest.body, sig.body, settings.publicKeyHex)) {
    r.error = "Chữ ký bản cập nhật không hợp lệ.";
    return r;
  }
  auto parsed = ParseJson(manifest.body);
  if (!parsed || !parsed->is_object()) {
    r.error = "Không đọc được dữ liệu cập nhật (latest.json).";
    return r;
  }
  const Json& m = *parsed;
  if (m.contains("assetSize") && !m["assetSize"].is_number_integer()) {
    r.error = "Không đọc được dữ liệu cập nhật (latest.json).";
    return r;
  }
  r.latestVersion = StripVersionPrefix(ManifestString(m, "version"));
  if (r.latestVersion.empty()) r.latestVersion = CURRENT_VERSION;
  r.releaseName = ManifestString(m, "releaseName");
  if (r.releaseName.empty()) r.releaseName = "Vesk VIP v" + r.latestVersion;
  r.notes = ManifestString(m, "notes");
  if (auto html = ManifestString(m, "htmlUrl"); !html.empty()) r.htmlUrl = html;
  r.assetName = ManifestString(m, "assetName");
  if (r.assetName.empty()) r.assetName = "VESK_VIP.zip";
  r.assetSize = std::max<int64_t>(0, JsonInt(m, "assetSize"));
  std::string url = ManifestString(m, "downloadUrl");
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
    r.downloadUrl = url;
  } else if (!url.empty()) {
    size_t skip = url.find_first_not_of('/');
    r.downloadUrl = site.base + "/" + (skip == std::string::npos ? "" : url.substr(skip));
  } else {
    r.downloadUrl = site.base + "/" + r.assetName;
  }
  r.sha256 = ManifestString(m, "sha256");
  std::transform(r.sha256.begin(), r.sha256.end(), r.sha256.begin(), [](unsigned char c) { return std::tolower(c); });
  bool newer = CompareVersions(r.latestVersion, CURRENT_VERSION) == 1 && !r.downloadUrl.empty();
  if (newer && !IsHex64(r.sha256)) {
    r.error = "Dữ liệu cập nhật (latest.json) thiếu mã SHA-256 của gói.";
    return r;
  }
  if (newer && !ParseUpdateUrl(r.downloadUrl)) {
    r.error = "Địa chỉ tải bản cập nhật phải dùng HTTPS.";
    return r;
  }
  r.hasUpdate = newer;
  return r;
}

}  // namespace vesk
