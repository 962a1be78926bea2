// The job catalogue as the worker, the launcher and the batch read it.
#include "core/job_catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "core/embedded_assets.h"

namespace vesk {
namespace {

// The embedded file is the one every process reads: it must parse whole, and every job in it
// must have a way to end, or a queue that reaches it would wait for ever.
TEST(JobCatalog, TheEmbeddedCatalogueReadsWhole) {
  const auto text = FindEmbeddedFile("jobs.json");
  ASSERT_TRUE(text);
  auto parsed = ParseJobCatalog(*text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 21u);
  ASSERT_EQ(JobCatalogue().size(), parsed->size());
  std::set<int> positions;
  for (const auto& job : JobCatalogue()) {
    SCOPED_TRACE(job.id);
    EXPECT_TRUE(job.done.has_value());
    EXPECT_FALSE(job.activeTask.empty());
    if (job.batchPosition > 0) positions.insert(job.batchPosition);
  }
  EXPECT_EQ(positions.size(), 11u);
  EXPECT_EQ(*positions.rbegin(), 11) << "batch positions run 1..n without gaps";
  EXPECT_EQ(JobLabel("soul_vip_only"), "Xủ Quẻ VIP (Chạy nền)");
  EXPECT_EQ(JobLabel("dance_only"), "dance_only");
  EXPECT_FALSE(IsJobId(""));
}

TEST(JobCatalog, AMistakeInTheFileIsRefusedWithItsPlace) {
  auto job = [](const std::string& end) {
    return R"({"endRules": {"a": {"rule": "b"}, "b": {"rule": "a"}, "ok": {"phase": "x"}},
              "jobs": [{"id": "j_only", "label": "J", "activeTask": "j", "end": )" + end + "}]}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // part of the error message
  } cases[] = {
      {"not JSON", "{", "job catalogue"},
      {"no job list", R"({"jobs": {}})", "list of jobs"},
      {"a job without id", R"({"jobs": [{"label": "x", "activeTask": "x"}]})", "without an id"},
      {"a job twice", R"({"jobs": [{"id": "a", "label": "A", "activeTask": "a"}, {"id": "a", "label": "A", "activeTask": "a"}]})",
       "job a: listed twice"},
      {"no label", R"({"jobs": [{"id": "a", "activeTask": "a"}]})", "job a: no label"},
      {"no active task", R"({"jobs": [{"id": "a", "label": "A"}]})", "job a: no active task"},
      {"an unknown test word", job(R"({"done": {"any": [{"lowr": "x"}]}})"), "job j_only end.done.any: unknown test \"lowr\""},
      {"an unknown end key", job(R"({"finished": {"phase": "x"}})"), "end.finished: unknown end key"},
      {"two tests in one object", job(R"({"done": {"phase": "x", "lower": "y"}})"), "one test"},
      {"an empty word", job(R"({"done": {"lower": ["x", ""]}})"), "empty word"},
      {"an empty list", job(R"({"done": {"any": []}})"), "list of tests"},
      {"a rule not defined", job(R"({"done": {"rule": "nope"}})"), "no end rule \"nope\""},
      {"rules that name each other", job(R"({"done": {"rule": "a"}})"), "names itself"},
      {"a stats stop without reason", job(R"({"statsStop": {"unless": "x.done"}})"), "reason path"},
      {"a batch position taken",
       R"({"jobs": [{"id": "a", "label": "A", "activeTask": "a", "batch": {"position": 1}},
                    {"id": "b", "label": "B", "activeTask": "b", "batch": {"position": 1}}]})",
       "job b batch: position 1 taken"},
      {"a batch position below 1", R"({"jobs": [{"id": "a", "label": "A", "activeTask": "a", "batch": {"position": 0}}]})",
       "position from 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseJobCatalog(c.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.want), std::string::npos) << r.error().message;
  }
  // A rule used twice side by side is no loop.
  EXPECT_TRUE(ParseJobCatalog(job(R"({"done": {"all": [{"rule": "ok"}, {"rule": "ok"}]}})")));
}

// Each kind of test over a phase and statistics, on a small catalogue of its own.
TEST(JobCatalog, EndRulesReadThePhaseAndTheStatistics) {
  auto parsed = ParseJobCatalog(R"({
    "endRules": {"board": {"all": [{"not": {"lower": "đang làm"}}, {"lower": ["hết lượt", "chạm trần"]}]}},
    "jobs": [
      {"id": "board_only", "label": "B", "activeTask": "b", "end": {"done": {"rule": "board"}}},
      {"id": "loop_only", "label": "L", "activeTask": "l",
       "end": {"done": {"any": [{"stat": "quests.loop.finished"}, {"phase": "Hoàn tất"}]}}},
      {"id": "text_only", "label": "T", "activeTask": "t", "end": {"done": {"statText": "shop.stopReason"}}}
    ]})");
  ASSERT_TRUE(parsed) << parsed.error().message;
  const auto& jobs = *parsed;
  struct Case {
    const char* name;
    size_t job;
    std::string phase, lower;
    Json stats;
    bool want;
  } cases[] = {
      {"a listed word", 0, "x", "bảng: hết lượt làm mới", Json::object(), true},
      {"the other listed word", 0, "x", "chạm trần", Json::object(), true},
      {"a listed word the not refuses", 0, "x", "đang làm nốt, hết lượt", Json::object(), false},
      {"the lower test reads the lowered text only", 0, "hết lượt", "", Json::object(), false},
      {"a true statistic", 1, "", "", Json{{"quests", {{"loop", {{"finished", true}}}}}}, true},
      {"a statistic that is no boolean", 1, "", "", Json{{"quests", {{"loop", {{"finished", "yes"}}}}}}, false},
      {"a path through a non-object", 1, "", "", Json{{"quests", {{"loop", 3}}}}, false},
      {"statistics that are not an object", 1, "", "", Json::array(), false},
      {"the phase test is case-sensitive", 1, "hoàn tất", "hoàn tất", Json::object(), false},
      {"the phase test", 1, "[Bảng] Hoàn tất", "", Json::object(), true},
      {"a stop reason", 2, "", "", Json{{"shop", {{"stopReason", "hết vàng"}}}}, true},
      {"an empty stop reason", 2, "", "", Json{{"shop", {{"stopReason", ""}}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(jobs[c.job].done);
    EXPECT_EQ(jobs[c.job].done->Holds(c.phase, c.lower, c.stats), c.want);
  }
}

}  // namespace
}  // namespace vesk
