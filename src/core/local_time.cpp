/*
 * Renders a time point as local text through one shared strftime helper, and joins ready-made
 * texts into a log line.
 */
#include "core/local_time.h"

#include <ctime>

namespace vesk {
namespace {

std::string Format(std::chrono::system_clock::time_point t, const char* fmt) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // Fills the caller's own tm, unlike localtime, whose shared buffer another thread could
  // overwrite.
  localtime_r(&tt, &tm);
  char buf[64];
  // A result that does not fit gives 0, hence empty text.
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

std::string LocalClockText(std::chrono::system_clock::time_point t) { return Format(t, "%H:%M:%S"); }

std::string LocalDateTimeText(std::chrono::system_clock::time_point t) {
  return Format(t, "%d/%m/%Y %H:%M");
}

std::string LocalDayKey(std::chrono::system_clock::time_point t) { return Format(t, "%Y-%m-%d"); }

std::string LogFileLine(const std::string& time, const std::string& account, const std::string& message) {
  return "[" + time + "] [" + account + "] " + message + "\n";
}

}  // namespace vesk
