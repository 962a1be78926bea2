// The statistics history routes over loopback HTTP on an in-process launcher, fed by real poll
// passes over a stand-in worker.
#include "core/local_time.h"
#include "launcher/api_fixture.h"
#include "launcher/stats_history.h"
#include "launcher/supervisor.h"

namespace vesk {
namespace {

using namespace vesk::testing;

// A new client for every call, with the launcher's token in the header. The result is empty when
// no answer came within ten seconds, so a caller checks it before reading the status.
httplib::Result Get(InProcessLauncher& l, const std::string& target) {
  httplib::Client cli("127.0.0.1", l.s.port);
  cli.set_read_timeout(10, 0);
  return cli.Get(target.c_str(), httplib::Headers{{TOKEN_HEADER, l.s.token}});
}

// A missing answer, a status other than 200 or an unreadable body does not stop the test here: a
// null document comes back where there is nothing to parse, and the caller's own checks on the
// members then fail too.
Json GetJson(InProcessLauncher& l, const std::string& target) {
  auto res = Get(l, target);
  EXPECT_TRUE(res);
  if (!res) return Json();
  EXPECT_EQ(res->status, 200) << res->body;
  auto j = ParseJson(res->body);
  return j ? *j : Json();
}

Json StatusWithStats(const std::string& id, int64_t pid, const Json& stats) {
  Json s = WorkerStatusJson(id, "Đang chạy");
  s["pid"] = pid;
  s["stats"] = stats;
  return s;
}

// Two accounts, each polled through two statuses: quests, gold and a merchant run that reset.
class StatsApi : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test meets a launcher whose
  // history failed to open.
  void SetUp() override {
    StatsHistoryOptions opt;
    // With a minute between timed flushes, the tests read their rows back well before one is due.
    opt.flushPeriod = std::chrono::milliseconds(60'000);
    auto h = StatsHistory::Open(l.dir / kStatsHistoryFileName, opt);
    ASSERT_TRUE(h) << h.error().message;
    l.s.history = std::move(*h);
    // Both statuses are in place before the single pass, so one pass reads both accounts. The
    // second status is taken by value because the name is added to it; its comma and quotes are
    // there for the CSV test.
    auto poll = [&](const Json& s1, Json s2) {
      l.SetStatus("1", s1);
      s2["accountName"] = "Nick, \"hai\"";
      l.SetStatus("2", s2);
      pollWorkersOnce(l.s);
    };
    const int64_t p1 = l.StartStandIn("1"), p2 = l.StartStandIn("2");
    Json a = {{"playerName", "Hero"}, {"gold", 1000}, {"tally", {{"questsDone", 1}}}, {"merchant", {{"buysTotal", 3}}}};
    Json b = {{"playerName", "Alt"}, {"gold", 50}, {"tally", {{"questsDone", 2}}}};
    poll(StatusWithStats("1", p1, a), StatusWithStats("2", p2, b));
    // Gold falls from 1000 to 400, which is the 600 expected as goldSpent. The second account
    // stays at 50 and spends nothing.
    a["gold"] = 400;
    // The first reading counts in full and later ones by their rise: 1 + (4 - 1) = 4 quests here,
    // and 2 + (5 - 2) = 5 for the other account.
    a["tally"]["questsDone"] = 4;
    a["merchant"]["buysTotal"] = 1;  // a new merchant run
    b["tally"]["questsDone"] = 5;
    poll(StatusWithStats("1", p1, a), StatusWithStats("2", p2, b));
  }
  InProcessLauncher l{false};
};

TEST_F(StatsApi, HistoryRowsPerAccountAndSummedForAll) {
  Json one = GetJson(l, "/api/stats/history?account=1&days=30");
  ASSERT_EQ(one["ok"], true) << DumpJson(one);
  EXPECT_EQ(one["days"], 30);
  EXPECT_EQ(one["to"], LocalDayKey());
  EXPECT_EQ(one["columns"].size(), 10u);
  EXPECT_EQ(one["columns"][0]["key"], "questsDone");
  ASSERT_EQ(one["rows"].size(), 1u) << DumpJson(one);
  const Json& r = one["rows"][0];
  EXPECT_EQ(r["day"], LocalDayKey());
  EXPECT_EQ(r["accountId"], "1");
  EXPECT_EQ(r["questsDone"], 4);
  EXPECT_EQ(r["goldSpent"], 600);
  // The counter went from 3 down to 1. A drop means a new run whose whole value is added, so the
  // day holds 3 + 1 = 4, not 1 and not 3 - 2.
  EXPECT_EQ(r["booksBought"], 4);

  // For "all" the accounts' rows of a day become one row: 4 + 5 = 9 quests and 600 + 0 gold.
  // Without a days value the range is 30.
  Json all = GetJson(l, "/api/stats/history?account=all");
  ASSERT_EQ(all["rows"].size(), 1u) << DumpJson(all);
  EXPECT_EQ(all["days"], 30);
  EXPECT_EQ(all["rows"][0]["accountId"], "all");
  EXPECT_EQ(all["rows"][0]["questsDone"], 9);
  EXPECT_EQ(all["rows"][0]["goldSpent"], 600);
  EXPECT_EQ(GetJson(l, "/api/stats/history")["rows"], all["rows"]);
  // An id that is well formed but has no history is no error: the answer is still 200, with no
  // rows.
  EXPECT_TRUE(GetJson(l, "/api/stats/history?account=9")["rows"].empty());
}

// Unlike the JSON route, "all" does not sum here: each account keeps its own line for the day. The
// header's 13 names are day, id and name followed by the 10 columns the JSON route lists.
TEST_F(StatsApi, CsvWithAHeaderRowAndEveryAccountsDays) {
  auto res = Get(l, "/api/stats/history.csv?account=all&days=7");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_NE(res->get_header_value("Content-Disposition").find("thong_ke_all_" + LocalDayKey() + ".csv"),
            std::string::npos);
  const std::string day = LocalDayKey();
  const std::string want =
      "\xEF\xBB\xBF"
      "Ngày,Mã tài khoản,Tài khoản,Nhiệm vụ đã trả,Cờ đã dùng,Vàng đã tiêu,Vàng nhận được,Ván Đại Tiêu Trừ,"
      "Điểm cao nhất,Sách đã mua,Lượt chế tạo,Quái đã hạ (nhiệm vụ),Thời gian trong game (giây)\r\n" +
      day + ",1,Acc 1,4,0,600,0,0,0,4,0,0,0\r\n" + day + ",2,\"Nick, \"\"hai\"\"\",5,0,0,0,0,0,0,0,0,0\r\n";
  // The secondsInWorld column depends on how long the two passes took; compare it apart.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    // Only text closed by a line end is collected, so a file whose last record lacks its \r\n
    // comes out one line short and fails the count of three.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      out.push_back(text.substr(start, end - start));
    return out;
  };
  auto got = lines(res->body), expected = lines(want);
  ASSERT_EQ(got.size(), 3u) << res->body;
  EXPECT_EQ(got[0], expected[0]);
  for (size_t i = 1; i < got.size(); ++i) {
    // Cutting at the last comma removes just the time column: "...,4,0,0,0" is compared as
    // "...,4,0,0".
    const std::string stem = expected[i].substr(0, expected[i].rfind(','));
    EXPECT_EQ(got[i].substr(0, got[i].rfind(',')), stem);
  }
}

// 0 and 367 lie just outside the range of days on either side; the rest are a word, a negative
// number and an account id with a slash.
TEST_F(StatsApi, BadQueriesAre400) {
  for (const char* target : {"/api/stats/history?days=0", "/api/stats/history?days=367", "/api/stats/history?days=x",
                             "/api/stats/history.csv?days=-1", "/api/stats/history?account=a/b"}) {
    SCOPED_TRACE(target);
    auto res = Get(l, target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
  }
}

// RFC 4180 records: quoted fields may hold commas, doubled quotes and line breaks.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and the extra step skips its twin: "say
      // ""hi""" reads as say "hi". A single quote ends the quoted part.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      // A moved-from string has no defined content, so it is cleared before the next field is
      // built in it.
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      any = false;
      ++i;
    } else {
      field += c;
      any = true;
    }
  }
  if (any || !row.empty()) rows.push_back(row);
  return rows;
}

// A name a spreadsheet would evaluate comes out as text; every other name as it is.
TEST(StatsCsv, NamesThatReadAsFormulasAreTextAndNumbersStayNumbers) {
  InProcessLauncher l(false);
  StatsHistoryOptions opt;
  opt.flushPeriod = std::chrono::milliseconds(60'000);
  auto h = StatsHistory::Open(l.dir / kStatsHistoryFileName, opt);
  ASSERT_TRUE(h) << h.error().message;
  l.s.history = std::move(*h);
  struct Case {
    const char* id;
    std::string name, want;
  };
  // The first character decides: =, +, -, @, tab and carriage return get an apostrophe in front,
  // while "a=1" stays as it is. The wanted texts are those left after the CSV quoting is undone.
  const Case cases[] = {
      {"a1", "=1+1", "'=1+1"},
      {"a2", "+1", "'+1"},
      {"a3", "-1", "'-1"},
      {"a4", "@x", "'@x"},
      {"a5", "\tx", "'\tx"},
      {"a6", "\rx", "'\rx"},
      {"a7", "a,b", "a,b"},
      {"a8", "say \"hi\"", "say \"hi\""},
      {"a9", "hai\ndòng", "hai\ndòng"},
      {"b1", "Tiểu Long Nữ", "Tiểu Long Nữ"},
      {"b2", "a=1", "a=1"},
  };
  const int64_t now = std::time(nullptr);
  for (const auto& c : cases) {
    // No counter is set, yet every sample must still give a row, with zeros in the number columns.
    StatsSample s;
    s.accountId = c.id;
    s.accountName = c.name;
    s.source = "p";
    s.at = now;
    l.s.history->Record(s);
  }
  auto res = Get(l, "/api/stats/history.csv?account=all&days=1");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  auto rows = ReadCsv(res->body);
  ASSERT_EQ(rows.size(), std::size(cases) + 1) << res->body;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.id);
    const auto& row = rows[i + 1];  // rows come by account id, as the cases are listed
    ASSERT_EQ(row.size(), rows[0].size());
    EXPECT_EQ(row[0], LocalDayKey());
    EXPECT_EQ(row[1], c.id);
    EXPECT_EQ(row[2], c.want);
    // The apostrophe belongs to names alone: a number must come out as a bare 0.
    for (size_t col = 3; col < row.size(); ++col) EXPECT_EQ(row[col], "0");
  }
}

// A launcher with no history open still answers 200, as GetJson checks; the failure is told by ok
// and a text in error.
TEST(StatsApiWithoutHistory, AnswersThatTheHistoryIsMissing) {
  InProcessLauncher l(false);
  Json j = GetJson(l, "/api/stats/history");
  EXPECT_EQ(j["ok"], false);
  EXPECT_FALSE(JsonString(j, "error").empty());
}

}  // namespace
}  // namespace vesk
