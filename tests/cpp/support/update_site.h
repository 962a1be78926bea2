/*
 * Runs a scripted HTTP endpoint that tests point an updater at. Test code fills a map from path to
 * answer, the server looks each GET up in it, and the request counts and last requests it leaves
 * behind are read back by the test. One mutex guards the answers, counts, last requests and root
 * folder, since the test and the server's threads use them at the same time. The certificates must
 * exist before the site is built, because the server loads their PEM files in its constructor. The
 * release key has nothing to do with TLS: it signs the manifest's bytes.
 */
#pragma once
// A local HTTPS update site for tests: a throw-away CA and a certificate for 127.0.0.1 made at
// start, an httplib::SSLServer on a free loopback port with scripted answers, a release key that
// signs manifests, and zip packages built with libzip. Where the tests have no TLS library
// (Windows: the program's HTTPS is the system's own), the site is plain HTTP on loopback and
// there are no certificates.
#include <httplib.h>
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#endif
#include <sodium.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk::testing {

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// Url() takes its scheme from this constant, so the address fits the kind of server built under
// the same macro.
inline constexpr bool kTestSitesUseTls = true;

// The PEM files of a CA and of a server certificate it signed for 127.0.0.1.
class TestCertificates {
 public:
  // The CA is signed with its own key; the server certificate holds a second key but is signed
  // with the CA's. A client given caFile can therefore verify the server.
  explicit TestCertificates(const std::string& dir)
      : caFile(dir + "/ca.pem"), certFile(dir + "/server.pem"), keyFile(dir + "/server.key") {
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* ca = MakeCert(caKey, caKey, nullptr, "Vesk Test CA", true);
    X509* cert = MakeCert(key, caKey, ca, "127.0.0.1", false);
    WritePem(caFile, [&](FILE* f) { PEM_write_X509(f, ca); });
    WritePem(certFile, [&](FILE* f) { PEM_write_X509(f, cert); });
    WritePem(keyFile, [&](FILE* f) { PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
    // Just the PEM files outlive the constructor. The CA's private key is not written, so no later
    // certificate can come from this CA.
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
  }
  std::string caFile, certFile, keyFile;

 private:
  template <class F>
  static void WritePem(const std::string& path, F write) {
    FILE* f = std::fopen(path.c_str(), "w");
    write(f);
    std::fclose(f);
  }
  static void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  static X509* MakeCert(EVP_PKEY* key, EVP_PKEY* signKey, X509* issuer, const char* cn, bool isCa) {
    static std::atomic<long> serial{1};
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    // The counter is shared by the whole process. Every CA here has the same name, so distinct
    // serials keep issuer and serial together unique: 1 for the first CA, 2 for its server
    // certificate.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from one hour ago until one day ahead, so a clock slightly behind does not reject it
    // as not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Without an issuer the certificate names itself, which makes it a root. The name is copied,
    // so the CN has to be in place before this call.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    if (isCa) {
      AddExt(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
      AddExt(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
      AddExt(cert, issuer, NID_basic_constraints, "CA:FALSE");
      // Clients connect to a numeric address, which is matched against an IP entry here; the CN
      // does not serve for that.
      AddExt(cert, issuer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    // The signature covers every field and extension, so it comes after all of them.
    X509_sign(cert, signKey, EVP_sha256());
    return cert;
  }
};
#else
inline constexpr bool kTestSitesUseTls = false;

// No certificates where the tests cannot serve TLS: every name is empty.
class TestCertificates {
 public:
  explicit TestCertificates(const std::string&) {}
  std::string caFile, certFile, keyFile;
};
#endif

// An Ed25519 release key.
class ReleaseKey {
 public:
  ReleaseKey() {
    // sodium_init returns 1 when the library is already initialised, so a test may make several
    // keys; a negative result is the failure.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_, sk_);
  }
  std::string PublicHex() const { return Hex(pk_, sizeof pk_); }
  // The signature is detached and covers the exact bytes of the message: 64 bytes, returned as 128
  // hex digits.
  std::string Sign(const std::string& message) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk_);
    return Hex(sig, sizeof sig);
  }
  static std::string Hex(const unsigned char* b, size_t n) {
    // sodium_bin2hex also writes a closing NUL, hence the extra byte that pop_back drops. A
    // 32-byte key needs a buffer of 65 and gives 64 digits.
    std::string out(2 * n + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), b, n);
    out.pop_back();
    return out;
  }

 private:
  unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
};

inline std::string Sha256Hex(const std::string& data) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return ReleaseKey::Hex(out, sizeof out);
}

// A zip of (name, content) entries; an entry whose name ends in "/" is a folder.
inline std::string MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The final 0 leaves the buffer with the caller. libzip reads it at zip_close, so the entries
    // must stay alive until then.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  }
  // The archive is written to disk here, so reading it back has to come afterwards.
  zip_close(z);
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// One scripted answer of the site.
struct SiteAnswer {
  int status = 200;
  std::string body;
  std::string location;           // for redirects
  int64_t claimedLength = -1;     // a Content-Length larger than the body: the transfer breaks off
  std::chrono::milliseconds stallAfterHeaders{0};  // headers, then silence, then the body
};

inline SiteAnswer Answer(int status, std::string body) {
  SiteAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}
inline SiteAnswer Redirect(std::string location) {
  SiteAnswer a = Answer(302, "");
  a.location = std::move(location);
  return a;
}
// With a 10-byte body and 1000 claimed, the client receives 10 bytes and then the connection
// breaks.
inline SiteAnswer Truncated(std::string body, int64_t claimed) {
  SiteAnswer a = Answer(200, std::move(body));
  a.claimedLength = claimed;
  return a;
}
inline SiteAnswer Stalling(std::string body, std::chrono::milliseconds stall) {
  SiteAnswer a = Answer(200, std::move(body));
  a.stallAfterHeaders = stall;
  return a;
}

class UpdateSite {
 public:
  explicit UpdateSite(const TestCertificates& certs) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    server_ = std::make_unique<httplib::SSLServer>(certs.certFile.c_str(), certs.keyFile.c_str());
#else
    (void)certs;
    server_ = std::make_unique<httplib::Server>();
#endif
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Reply(req, res); });
    // Binding before the thread starts makes port_ known to Url() as soon as the constructor
    // returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits about a second at most (500 times 2 ms). stop() has no effect before the loop runs,
    // and the destructor's join depends on it.
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~UpdateSite() {
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string Url(const std::string& path = "") const {
    return std::string(kTestSitesUseTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Replaces the whole answer, so an earlier status, redirect or stall for the path is gone too.
  void Set(const std::string& path, SiteAnswer a) {
    std::lock_guard lock(mu_);
    answers_[path] = std::move(a);
  }
  void Set(const std::string& path, std::string body) { Set(path, Answer(200, std::move(body))); }
  // The body scripted for `path`.
  std::string Body(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = answers_.find(path);
    return it == answers_.end() ? std::string() : it->second.body;
  }
  // The manifest and its signature made with `key`.
  void SetSignedManifest(const std::string& manifest, const ReleaseKey& key, const std::string& dir = "") {
    // Two separate answers: setting latest.json again by itself leaves the old signature standing,
    // which is how a test makes a tampered manifest.
    Set(dir + "/latest.json", manifest);
    Set(dir + "/latest.json.sig", key.Sign(manifest));
  }
  // Answers paths without a scripted answer from files under `root`, read at each request.
  void ServeFilesFrom(const std::string& root) {
    std::lock_guard lock(mu_);
    root_ = root;
  }
  int Requests(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }
  int TotalRequests() const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& [p, c] : counts_) n += c;
    return n;
  }
  // The query and headers of the last request to `path`.
  httplib::Request LastRequest(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = last_.find(path);
    return it == last_.end() ? httplib::Request{} : it->second;
  }
  int64_t BytesServed() const { return served_; }

 private:
  // Records the request and copies its answer under the lock, then replies without it, so a
  // stalled body holds up neither Set() nor other requests.
  void Reply(const httplib::Request& req, httplib::Response& res) {
    SiteAnswer a;
    {
      std::lock_guard lock(mu_);
      // Counted before the lookup, so requests that end in 404 count as well.
      ++counts_[req.path];
      last_[req.path] = req;
      auto it = answers_.find(req.path);
      bool found = it != answers_.end();
      if (found) a = it->second;
      if (!found && !root_.empty() && req.path.find("..") == std::string::npos) {
        if (FILE* f = std::fopen((root_ + req.path).c_str(), "rb")) {
          char buf[65536];
          for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) a.body.append(buf, n);
          std::fclose(f);
          found = true;
        }
      }
      if (!found) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
    }
    res.status = a.status;
    if (!a.location.empty()) res.set_header("Location", a.location);
    // The provider below runs after this method has returned; its shared pointer keeps the body
    // alive until then.
    auto body = std::make_shared<std::string>(std::move(a.body));
    size_t length = a.claimedLength >= 0 ? static_cast<size_t>(a.claimedLength) : body->size();
    auto stall = a.stallAfterHeaders;
    // Adds the full body size when the reply is prepared, whatever the client goes on to read.
    served_ += static_cast<int64_t>(body->size());
    res.set_content_provider(length, "application/octet-stream",
                             [body, stall](size_t offset, size_t len, httplib::DataSink& sink) {
                               if (offset == 0 && stall.count() > 0) std::this_thread::sleep_for(stall);
                               if (offset >= body->size()) return false;  // the promised rest never comes
                               // Sends at most 64 KiB a call and is called again at the next
                               // offset: 150000 bytes go out as 65536, 65536 and 18928.
                               size_t n = std::min({len, body->size() - offset, size_t(1) << 16});
                               sink.write(body->data() + offset, n);
                               return true;
                             });
  }

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, SiteAnswer> answers_;
  std::map<std::string, int> counts_;
  std::map<std::string, httplib::Request> last_;
  std::string root_;
  std::atomic<int64_t> served_{0};
};

}  // namespace vesk::testing
