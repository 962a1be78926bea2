#pragma once
// The update check: the signed manifest of the update site against this program's version.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/json.h"

namespace vesk {

// Where and how to check; the launcher fills it from its build settings.
struct UpdateSettings {
  std::string site;          // base address, or the full address of the manifest
  std::string caFile;        // extra trust anchor for the site (tests); empty: the system's
  std::string publicKeyHex;  // Ed25519 release key; empty refuses every update
  std::chrono::seconds downloadDeadline{300};
  bool packaged = false;     // installed from the Debian package: the system's packages update it
};

// What a check answers for a program that the Debian package installed.
inline constexpr const char* PACKAGED_UPDATE_TEXT = "Bản cài từ gói Debian: cập nhật bằng apt";
// What a check answers in a build without a release key.
inline constexpr const char* NO_KEY_UPDATE_TEXT =
    "Bản dựng này không có khóa phát hành nên không thể tự cập nhật.";

struct UpdateCheckResult {
  std::string currentVersion;
  std::string latestVersion;
  bool hasUpdate = false;
  std::string repo;
  std::string releaseName;
  std::string notes;
  std::string downloadUrl;
  std::string assetName;
  int64_t assetSize = 0;
  std::string htmlUrl;
  std::string checkedAt;
  std::string error;
  // The update site's host (with its port when one is given), as the user may know it.
  std::string site;
  // No check was made: the Debian package's program, or a build without a release key.
  bool packaged = false;
  bool noKey = false;
  // Signed SHA-256 of the package (lower-case hex); kept for the download, not shown.
  std::string sha256;
};

// The answer form: the keys in their fixed order, `error` only when set, then `site`,
// `packaged` and `noKey`.
Json UpdateCheckResultJson(const UpdateCheckResult& r);

// The manifest address and the base address a site address stands for.
struct UpdateSiteAddress {
  std::string base;
  std::string manifest;
};
UpdateSiteAddress ResolveUpdateSite(const std::string& site);

// The host part of an address ("host" or "host:port"), without scheme, user or path.
std::string UpdateSiteHost(const std::string& address);

// Fetches "latest.json" and "latest.json.sig", verifies the signature over the exact bytes and
// reads the manifest. Every failure ends in `error` with `hasUpdate` false. A packaged program
// and a build without a release key are told so without asking the site.
UpdateCheckResult CheckForUpdate(const UpdateSettings& settings);

}  // namespace vesk
