#pragma once
// Local-time texts used by logs and records.
#include <chrono>
#include <string>

namespace vesk {

// "09:05:03": two-digit 24-hour clock.
std::string LocalClockText(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

// "22/12/2026 09:05": day/month/year hours:minutes.
std::string LocalDateTimeText(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

// "2026-12-22": the local date as year-month-day.
std::string LocalDayKey(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

// The log file line "[time] [account] message\n".
std::string LogFileLine(const std::string& time, const std::string& account, const std::string& message);

}  // namespace vesk
