// The statistics history: the days as JSON rows for the interface's charts, and as a CSV file.
#include <ctime>
#include <string_view>

#include "core/http_json.h"
#include "core/local_time.h"
#include "launcher/api_common.h"
#include "launcher/api_routes.h"
#include "launcher/stats_history.h"

namespace vesk {
namespace {

constexpr int DEFAULT_DAYS = 30;
constexpr int MAX_DAYS = 366;
constexpr const char* ALL_ACCOUNTS = "all";
// A read waits this long for the samples already taken to reach the disk.
constexpr std::chrono::seconds FLUSH_WAIT{3};

struct HistoryQuery {
  std::string account;  // ALL_ACCOUNTS or an account id
  int days = DEFAULT_DAYS;
  std::string from, to;
};

// The local day `back` days before today, counted on the calendar so a daylight-saving
// change never skips or repeats a day.
std::string DayBefore(int back) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  tm.tm_mday -= back;
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return LocalDayKey(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

std::optional<HistoryQuery> ReadQuery(const httplib::Request& req, httplib::Response& res) {
  HistoryQuery q;
  q.account = req.has_param("account") ? req.get_param_value("account") : ALL_ACCOUNTS;
  if (q.account.empty()) q.account = ALL_ACCOUNTS;
  if (q.account != ALL_ACCOUNTS && !CheckAccountId(q.account, res)) return std::nullopt;
  if (req.has_param("days")) {
    const std::string text = req.get_param_value("days");
    int n = 0;
    bool ok = !text.empty() && text.size() <= 4;
    for (char c : text) ok = ok && c >= '0' && c <= '9';
    if (ok) n = std::stoi(text);
    if (!ok || n < 1 || n > MAX_DAYS) {
      WritePlainText(res, 400, "days: số ngày phải từ 1 đến " + std::to_string(MAX_DAYS));
      return std::nullopt;
    }
    q.days = n;
  }
  q.to = DayBefore(0);
  q.from = DayBefore(q.days - 1);
  return q;
}

// The stored rows of the query, after the samples already taken are written; answers the
// failure itself and yields nothing when there is no history to read.
std::optional<std::vector<StatsHistoryRow>> ReadRows(LauncherServer& s, const HistoryQuery& q, httplib::Response& res,
                                                     std::string& writeError) {
  auto history = s.history;
  if (!history) {
    WriteJson(res, Json{{"ok", false}, {"error", "Lịch sử thống kê chưa mở được (xem nhật ký)."}});
    return std::nullopt;
  }
  if (auto r = history->Flush(FLUSH_WAIT); !r) writeError = r.error().message;
  auto rows = history->Query(q.account == ALL_ACCOUNTS ? "" : q.account, q.from, q.to);
  if (!rows) {
    WriteJson(res, Json{{"ok", false}, {"error", rows.error().message}});
    return std::nullopt;
  }
  return std::move(*rows);
}

// One row per day: the accounts' counts added, rounds and score their best.
std::vector<StatsHistoryRow> SumByDay(const std::vector<StatsHistoryRow>& rows) {
  std::vector<StatsHistoryRow> out;
  for (const auto& r : rows) {
    if (out.empty() || out.back().day != r.day) out.push_back({r.day, ALL_ACCOUNTS, "Tất cả tài khoản", {}});
    out.back().stats.Merge(r.stats);
  }
  return out;
}

Json RowJson(const StatsHistoryRow& r) {
  Json j{{"day", r.day}, {"accountId", r.accountId}, {"accountName", r.accountName}};
  for (const auto& c : kStatsColumns) j[c.key] = r.stats.*c.field;
  return j;
}

void HandleHistory(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto q = ReadQuery(req, res);
  if (!q) return;
  std::string writeError;
  auto rows = ReadRows(s, *q, res, writeError);
  if (!rows) return;
  if (q->account == ALL_ACCOUNTS) *rows = SumByDay(*rows);
  Json columns = Json::array();
  for (const auto& c : kStatsColumns) columns.push_back(Json{{"key", c.key}, {"label", c.label}});
  Json list = Json::array();
  for (const auto& r : *rows) list.push_back(RowJson(r));
  Json body{{"ok", true}, {"account", q->account}, {"days", q->days}, {"from", q->from},
            {"to", q->to},  {"columns", std::move(columns)}, {"rows", std::move(list)}};
  if (!writeError.empty()) body["writeError"] = writeError;
  WriteJson(res, body);
}

// A text cell. One that begins like a formula (a name from a share code may) gets a leading
// apostrophe, which spreadsheets read as "this is text" instead of evaluating it.
std::string CsvField(const std::string& text) {
  constexpr std::string_view FORMULA_START = "=+-@\t\r";
  const std::string v = !text.empty() && FORMULA_START.find(text[0]) != std::string_view::npos ? "'" + text : text;
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Every account's own rows, also for all accounts: a spreadsheet adds them up itself.
void HandleHistoryCsv(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto q = ReadQuery(req, res);
  if (!q) return;
  std::string writeError;
  auto rows = ReadRows(s, *q, res, writeError);
  if (!rows) return;
  // The byte-order mark lets spreadsheet programs read the Vietnamese names as UTF-8.
  std::string csv = "\xEF\xBB\xBF" "Ngày,Mã tài khoản,Tài khoản";
  for (const auto& c : kStatsColumns) csv += std::string(",") + CsvField(c.label);
  csv += "\r\n";
  for (const auto& r : *rows) {
    csv += CsvField(r.day) + "," + CsvField(r.accountId) + "," + CsvField(r.accountName);
    // Numbers go out as they are: they are never read as formulas, and must stay numbers.
    for (const auto& c : kStatsColumns) csv += "," + std::to_string(r.stats.*c.field);
    csv += "\r\n";
  }
  res.status = 200;
  res.set_header("Content-Disposition", "attachment; filename=\"thong_ke_" + q->account + "_" + q->to + ".csv\"");
  res.set_content(csv, "text/csv; charset=utf-8");
}

}  // namespace

void RegisterStatsRoutes(LauncherServer& server, httplib::Server& http) {
  ApiRoute(server, http, "/api/stats/history", HandleHistory);
  ApiRoute(server, http, "/api/stats/history.csv", HandleHistoryCsv);
}

}  // namespace vesk
