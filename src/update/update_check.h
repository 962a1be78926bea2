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
};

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
  // Signed SHA-256 of the package (lower-case hex); kept for the download, not shown.
  std::string sha256;
};

// The answer form: the keys in their fixed order, `error` only when set.
Json UpdateCheckResultJson(const UpdateCheckResult& r);

// The manifest address and the base address a site address stands for.
struct UpdateSiteAddress {
  std::string base;
  std::string manifest;
};
UpdateSiteAddress ResolveUpdateSite(const std::string& site);

// Fetches "latest.json" and "latest.json.sig", verifies the signature over the exact bytes and
// reads the manifest. Every failure ends in `error` with `hasUpdate` false.
UpdateCheckResult CheckForUpdate(const UpdateSettings& settings);

}  // namespace vesk
