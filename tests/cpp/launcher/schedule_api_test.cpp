// Timed runs in a running launcher: the save route, the state's entries and next start, the file
// member beside the other saves, and the launcher's own controls driven by a test clock.
#include <gtest/gtest.h>

#include "launcher/api_fixture.h"
#include "launcher/schedule_book.h"
#include "launcher/schedule_ticker.h"

namespace vesk {
namespace {

using namespace vesk::testing;

// Reads the member from disk, not from the launcher's memory, so a check on it proves that the
// save reached the file. A missing file, text that does not parse and a file without the member
// all give a null Json.
Json FileMember(InProcessLauncher& l) {
  auto text = ReadFile(l.dir / kQueueStateFileName);
  if (!text) return Json();
  auto j = ParseJson(*text);
  return j && j->contains(SCHEDULE_KEY) ? (*j)[SCHEDULE_KEY] : Json();
}

TEST(ScheduleApi, SavedEntriesShowInTheStateWithTheNextStart) {
  InProcessLauncher l(false);
  // The entry carries neither an id nor an action. The save fills both in: "e1" as the first id,
  // and "queue" or "batch" depending on the owner, so the same body serves both requests.
  const Json entry{{"time", "08:00"}, {"days", {1, 2, 3, 4, 5, 6, 7}}, {"stop", "09:30"}};
  Json saved = l.PostJson("/api/schedule/save", {{"owner", "account"}, {"accountId", "1"}, {"entries", {entry}}});
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(saved["entries"][0]["id"], "e1");
  ASSERT_EQ(l.PostJson("/api/schedule/save", {{"owner", "batch"}, {"entries", {entry}}})["ok"], true);

  Json state = l.State()["schedule"];
  const Json& mine = state["accounts"]["1"];
  ASSERT_EQ(mine["entries"].size(), 1u);
  EXPECT_EQ(mine["entries"][0], (Json{{"id", "e1"}, {"time", "08:00"}, {"days", {1, 2, 3, 4, 5, 6, 7}},
                                      {"action", "queue"}, {"stop", "09:30"}}));
  // Every day at 08:00: today's when it is still to come, else tomorrow's.
  ASSERT_TRUE(mine["nextStart"].is_object());
  EXPECT_EQ(mine["nextStart"]["time"], "08:00");
  EXPECT_EQ(state["batch"]["entries"][0]["action"], "batch");
  ASSERT_TRUE(state["batch"]["nextStart"].is_object());

  // Other saves of the file keep the member.
  l.PostJson("/api/account/save", {{"id", "1"}, {"name", "Đổi tên"}});
  ASSERT_EQ(l.PostJson("/api/batch/config", {{"config", {{"maxConcurrent", 3}}}})["ok"], true);
  EXPECT_EQ(FileMember(l)["accounts"]["1"]["entries"][0]["time"], "08:00");
  EXPECT_EQ(FileMember(l)["batch"]["entries"][0]["time"], "08:00");

  // A deleted account takes its entries with it.
  l.PostJson("/api/account/save", {{"id", "2"}, {"name", "Hai"}});
  ASSERT_EQ(l.PostJson("/api/schedule/save", {{"owner", "account"}, {"accountId", "2"}, {"entries", {entry}}})["ok"], true);
  ASSERT_EQ(l.PostJson("/api/account/delete", {{"id", "2"}})["ok"], true);
  // The deletion is checked in the file and in the state, because entries left in just one of them
  // would pass a single check.
  EXPECT_FALSE(FileMember(l)["accounts"].contains("2"));
  EXPECT_FALSE(l.State()["schedule"]["accounts"].contains("2"));
}

TEST(ScheduleApi, RefusesWhatItCannotStore) {
  InProcessLauncher l(false);
  struct Case {
    const char* name;
    Json body;
    int status;
    std::string error;  // of an ok:false answer; empty for the other statuses
  };
  // Refusals come in two forms: an unknown account or owner is answered by the HTTP status, while
  // an entry the user typed wrongly gets status 200 with an error text to show.
  const Case cases[] = {
      {"an account that does not exist", {{"owner", "account"}, {"accountId", "9"}, {"entries", Json::array()}}, 404, ""},
      {"an owner that is neither", {{"owner", "someone"}, {"entries", Json::array()}}, 400, ""},
      {"a time that is not one",
       {{"owner", "batch"}, {"entries", {{{"time", "8 giờ"}, {"days", {1}}}}}},
       200,
       "Giờ bắt đầu \"8 giờ\" không đúng dạng HH:MM."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = l.Post("/api/schedule/save", DumpJson(c.body));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (!c.error.empty()) {
      EXPECT_EQ(ParseJson(res->body)->at("error"), c.error);
    }
  }
  // None of the refused saves may leave even an empty member behind in the file.
  EXPECT_TRUE(FileMember(l).is_null());
  // This client is built directly instead of going through the fixture's Post. Its body names a
  // valid owner and a valid empty list, so the 403 is not caused by the content.
  httplib::Client anon("127.0.0.1", l.s.port);
  auto res = anon.Post("/api/schedule/save", R"({"owner":"batch","entries":[]})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
}

TEST(ScheduleApi, TheClockDrivesAnOpenWindowThroughTheLaunchersControls) {
  InProcessLauncher l;
  l.SetStatus("1", WorkerStatusJson("1", "x"));
  l.StartStandIn("1");
  ASSERT_TRUE(Eventually([&] { return l.HasWorker("1"); }));
  // Far from the real date, so the launcher's own clock never finds this entry due.
  const int day = 5;  // 2099-01-05, a Monday
  // The entry below names weekday 1, so the test stops here if the chosen date is not a Monday.
  ASSERT_EQ(WeekdayOf(DayNumber(2099, 1, day)), 1);
  // The entry is saved as of 06:00 on the same day. A save time after 08:00 would make the entry
  // wait for the next Monday, and the ticks below would start nothing.
  ASSERT_TRUE(SaveOwnerEntries(*l.s.store, ScheduleOwner::Account("1"),
                               Json::array({Json{{"time", "08:00"}, {"days", {1}}, {"stop", "09:00"}}}),
                               WallSeconds(WallTime{2099, 1, day, 6, 0, 0})));
  ClockReading now;
  // The clock callback captures now by reference, so each change tickAt makes is what the ticker
  // reads on its next look.
  ScheduleTicker ticker(l.s.store, LauncherScheduleControl(l.s), [&] { return now; });
  auto tickAt = [&](int h, int m, int s) {
    now.wall = WallTime{2099, 1, day, h, m, s};
    // The boot clock moves one second per tick however far the wall time jumps. The step from
    // 08:00:01 to 09:00:01 therefore looks like a clock set forward, not like an hour asleep.
    now.sinceBoot += std::chrono::seconds(1);
    ticker.Tick();
  };
  auto actions = [&] {
    std::vector<std::string> out;
    // Each recorded request holds its body as JSON text, which needs a second parse. A request
    // without an action adds an empty string, so it would still show up in the comparison.
    for (const auto& r : l.Requests("1", "/sync")) out.push_back(ParseJson(JsonString(r, "body"))->value("action", ""));
    return out;
  };
  // The first look has no earlier one to compare with and falls one second before the start, so
  // nothing is due. The second look crosses 08:00 and starts the queue.
  tickAt(7, 59, 59);
  tickAt(8, 0, 1);
  EXPECT_EQ(actions(), std::vector<std::string>{"start_queue"});
  Json running = WorkerStatusJson("1", "chạy");
  running["running"] = running["foregroundRunning"] = running["queueActive"] = true;
  l.SetStatus("1", running);
  ASSERT_TRUE(Eventually([&] {
    // The status map is shared with the running launcher, so each try takes the lock for its own
    // read and releases it before the next.
    std::shared_lock lock(l.s.mu);
    auto it = l.s.workerStatus.find("1");
    return it != l.s.workerStatus.end() && JsonBool(it->second, "queueActive");
  }));
  tickAt(9, 0, 1);
  EXPECT_EQ(actions(), (std::vector<std::string>{"start_queue", "stop_all"}));
}

}  // namespace
}  // namespace vesk
