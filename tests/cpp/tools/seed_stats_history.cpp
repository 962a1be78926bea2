// Stores days of statistics for browser tests through the real history:
//   seed_stats_history <database> <account id> <account name> <days>
// Day d back (0 = today) gets two samples of a fresh worker run, so its figures are what the
// second sample shows: quests 3 + (7d mod 11), books d mod 4, gold spent 1000 * (d mod 5),
// 10 s in the world, and every third day left out.
#include <cstdio>
#include <ctime>
#include <string>

#include "launcher/stats_history.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <database> <account id> <account name> <days>\n", argv[0]);
    return 2;
  }
  auto history = vesk::StatsHistory::Open(argv[1]);
  if (!history) {
    std::fprintf(stderr, "%s\n", history.error().message.c_str());
    return 1;
  }
  const int days = std::stoi(argv[4]);
  for (int d = 0; d < days; ++d) {
    if (d % 3 == 2) continue;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    tm.tm_mday -= d;
    tm.tm_hour = 12;
    tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    const int64_t at = std::mktime(&tm);
    vesk::StatsSample s;
    s.accountId = argv[2];
    s.accountName = argv[3];
    s.source = "seed:" + std::to_string(d);
    s.character = "Seed";
    s.inWorld = true;
    s.at = at;
    s.gold = 100000;
    s.counters = {{"questsDone", 0}, {"booksBought", 0}};
    history->get()->Record(s);
    s.at = at + 10;
    s.gold = 100000 - 1000 * (d % 5);
    s.counters = {{"questsDone", 3 + (7 * d) % 11}, {"booksBought", d % 4}};
    history->get()->Record(s);
  }
  if (auto r = history->get()->Flush(std::chrono::seconds(30)); !r) {
    std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return 1;
  }
  return 0;
}
