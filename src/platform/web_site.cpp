/*
 * Takes web addresses apart and reduces them to a host, a path or a site. The three public
 * functions share ParseAddress, which fills a Parts and reports whether a host was found. SiteOf
 * goes further and shortens the host to its last two or three labels, using a small built-in list
 * rather than a full public suffix list.
 */
#include "platform/web_site.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

namespace vesk {
namespace {

struct Parts {
  std::string scheme;
  std::string host;
  std::string path;
};

bool ParseAddress(const std::string& address, Parts& out) {
  size_t colon = address.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  out.scheme = address.substr(0, colon);
  std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  size_t start = colon + 3;
  size_t end = address.find_first_of("/?#", start);
  std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  // A bracketed IPv6 host contains colons itself, so it is cut at the bracket, which stays part of
  // the host.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    out.host = authority.substr(0, close + 1);
  } else {
    out.host = authority.substr(0, authority.find(':'));
  }
  std::transform(out.host.begin(), out.host.end(), out.host.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (end == std::string::npos || address[end] != '/') {
    // assign(1, '/') rather than = "/": GCC 12 misreads the literal copy as overlapping (-Wrestrict).
    out.path.assign(1, '/');
  } else {
    size_t pathEnd = address.find_first_of("?#", end);
    out.path = address.substr(end, pathEnd == std::string::npos ? std::string::npos : pathEnd - end);
  }
  return !out.host.empty();
}

bool IsIpv4(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
  });
}

}  // namespace

std::string HostOf(const std::string& address) {
  Parts p;
  return ParseAddress(address, p) ? p.host : "";
}

// An address that does not parse gives "/", the same as one without a path.
std::string PathOf(const std::string& address) {
  Parts p;
  return ParseAddress(address, p) ? p.path : "/";
}

std::string SiteOf(const std::string& address) {
  Parts p;
  if (!ParseAddress(address, p)) return "";
  std::string host = p.host;
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return "";
  if (host[0] == '[' || IsIpv4(host)) return p.scheme + "://" + host;
  std::vector<std::string> labels;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  static const std::set<std::string> SECOND_LEVEL = {"co", "com", "net", "org", "edu", "gov",
                                                     "ac", "info", "biz", "name", "pro", "int"};
  size_t keep = 2;
  size_t n = labels.size();
  if (n >= 3 && labels[n - 1].size() == 2 && SECOND_LEVEL.count(labels[n - 2])) keep = 3;
  if (n <= keep) return p.scheme + "://" + host;
  std::string site;
  for (size_t i = n - keep; i < n; ++i) site += (site.empty() ? "" : ".") + labels[i];
  return p.scheme + "://" + site;
}

}  // namespace vesk
