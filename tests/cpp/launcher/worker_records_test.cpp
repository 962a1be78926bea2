// The records the launcher and a worker exchange are read strictly: null is the zero value,
// a member of another type refuses the whole record with a text naming it.
#include "launcher/worker_records.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(WorkerRecords, MembersOfTheWrongTypeRefuseTheRecord) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // empty: read
  };
  // Two rows deserve care. In the last one charGold stands first in the text, yet phase is the
  // member named, so errors follow the parser's own reading order and not the order in the text.
  // The stuck count row shows that a nested record puts its own name in the message.
  const Case cases[] = {
      {"status with nulls and no members", R"({"phase":null,"charGold":null,"recentLogs":null})", ""},
      {"status text as number", R"({"phase":3})", "worker status: phase must be a text"},
      {"status integer as text", R"({"charGold":"5"})", "worker status: charGold must be an integer"},
      {"status integer with a fraction", R"({"queueIndex":1.5})", "worker status: queueIndex must be an integer"},
      {"status boolean as number", R"({"running":1})", "worker status: running must be a boolean"},
      {"status stats as list", R"({"stats":[]})", "worker status: stats must be an object"},
      {"status logs as object", R"({"recentLogs":{}})", "worker status: recentLogs must be a list"},
      {"log item of a bad type", R"({"recentLogs":[{"seq":"1"}]})", "worker log item: seq must be an integer"},
      {"stuck stop not an object", R"({"stuck":"x"})", "worker status: stuck must be an object"},
      {"stuck count as text", R"({"stuck":{"count":"1"}})", "worker status stuck: count must be an integer"},
      {"the first error read is the one told", R"({"charGold":"x","phase":1})", "worker status: phase must be a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = ParseWorkerStatus(c.text);
    // An empty error marks a row that must parse, so the first character decides the branch. The
    // row that parses must leave phase, charGold and recentLogs unset, since the checks below
    // expect their defaults.
    if (*c.error) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message, c.error);
    } else {
      ASSERT_TRUE(s) << s.error().message;
      EXPECT_EQ(s->phase, "");
      EXPECT_EQ(s->charGold, 0);
      // A null list stays absent and does not become an empty list, which keeps "no logs sent"
      // apart from "no logs".
      EXPECT_FALSE(s->recentLogs);
    }
  }

  // The other members are valid here, so the quoted port is the one thing that can refuse the
  // record.
  auto reg = ParseWorkerRegistryFile(R"({"accountId":"a","pid":12,"controlPort":"80"})");
  ASSERT_FALSE(reg);
  EXPECT_EQ(reg.error().message, "worker registry file: controlPort must be an integer");

  auto sync = WorkerSyncRequestFromJson(*ParseJson(R"({"action":"run_single","settings":"x"})"));
  ASSERT_FALSE(sync);
  EXPECT_EQ(sync.error().message, "sync request: settings must be an object");
}

TEST(WorkerRecords, StatusLogsRoundTrip) {
  auto s = ParseWorkerStatus(R"({"accountId":"a","recentLogs":[{"seq":8,"time":"t","message":"m"},null]})");
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE(s->recentLogs);
  // The null element counts as an item. Two entries go in and two come out, so positions in the
  // list are kept.
  ASSERT_EQ(s->recentLogs->size(), 2u);
  EXPECT_EQ((*s->recentLogs)[0].seq, 8);
  EXPECT_EQ((*s->recentLogs)[0].message, "m");
  Json back = WorkerStatusToJson(*s);
  EXPECT_EQ(back["recentLogs"][0]["seq"], 8);
  EXPECT_EQ(back["accountId"], "a");
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// The launcher relays a worker's stuck stop as it came, and leaves it out until there is one.
TEST(WorkerRecords, StuckStopPassesThroughAndIsAbsentBeforeOne) {
  auto none = ParseWorkerStatus(R"({"accountId":"a"})");
  ASSERT_TRUE(none);
  // A key holding null would fail here as well, because contains looks at the key and not at its
  // value.
  EXPECT_FALSE(WorkerStatusToJson(*none).contains("stuck"));

  auto s = ParseWorkerStatus(
      R"({"accountId":"a","stuck":{"count":2,"job":"bounty_only","phase":"⛔ [Kẹt] x","at":1766400000123}})");
  ASSERT_TRUE(s) << s.error().message;
  Json back = WorkerStatusToJson(*s);
  // Whole objects are compared, so an added, lost or changed key fails. The at value needs more
  // than 32 bits, and phase holds text outside ASCII, so narrowing or re-encoding would show up.
  EXPECT_EQ(back["stuck"],
            (Json{{"count", 2}, {"job", "bounty_only"}, {"phase", "⛔ [Kẹt] x"}, {"at", 1766400000123}}));
}

// The launcher hands each job's outcome on to the page as the worker told it.
TEST(WorkerRecords, JobOutcomesPassThrough) {
  auto none = ParseWorkerStatus(R"({"accountId":"a","jobOutcomes":null})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(WorkerStatusToJson(*none).contains("jobOutcomes"));

  const Json outcomes = Json::array({
      Json{{"job", "merchant_only"}, {"label", "Thương Nhân Thần Bí"}, {"outcome", "stopped"}, {"reason", "vàng đang khóa"},
           {"at", 1766400000123}},
      Json{{"job", "bounty_only"}, {"label", "Nhiệm vụ treo thưởng"}, {"outcome", "done"}, {"reason", "Hết Lệnh Kỳ"},
           {"at", 1766400000999}},
  });
  auto s = WorkerStatusFromJson(Json{{"accountId", "a"}, {"jobOutcomes", outcomes}});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(WorkerStatusToJson(*s)["jobOutcomes"], outcomes);

  for (const Json& bad : {Json("x"), Json::array({1}), Json::array({Json{{"at", "soon"}}})}) {
    EXPECT_FALSE(WorkerStatusFromJson(Json{{"accountId", "a"}, {"jobOutcomes", bad}})) << bad.dump();
  }
}

}  // namespace
}  // namespace vesk
