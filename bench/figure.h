// The one form every bench states a checked figure in, so scripts/bench.sh can gather them into
// its closing table:
//   [figure] <name> | <value> | <reference> | <ratio> | <target> | met|MISSED
// Figure() answers whether the target was met; a bench ends non-zero when any was not.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace vesk_bench {

inline std::string Num(double x) {
  char buf[64];
  const double a = std::fabs(x);
  std::snprintf(buf, sizeof buf, a >= 1000 ? "%.0f" : a >= 10 ? "%.1f" : "%.2f", x);
  return buf;
}

enum class Bound { kAtMost, kAtLeast };

// With reference > 0 the target bounds value / reference; with reference <= 0 the value itself.
inline bool Figure(const char* name, double value, double reference, Bound bound, double target, const char* unit = "") {
  const bool hasRef = reference > 0;
  const double checked = hasRef ? value / reference : value;
  const bool ok = std::isfinite(checked);
  const bool met = ok && (bound == Bound::kAtMost ? checked <= target : checked >= target);
  const std::string sfx = *unit ? std::string(" ") + unit : "";
  const std::string op = bound == Bound::kAtMost ? "<= " : ">= ";
  std::printf("[figure] %s | %s | %s | %s | %s | %s\n", name, ok ? (Num(value) + sfx).c_str() : "none",
              hasRef ? (Num(reference) + sfx).c_str() : "-", hasRef && ok ? (Num(checked) + "x").c_str() : "-",
              (op + Num(target) + (hasRef ? "x" : sfx)).c_str(), met ? "met" : "MISSED");
  std::fflush(stdout);
  return met;
}

}  // namespace vesk_bench
