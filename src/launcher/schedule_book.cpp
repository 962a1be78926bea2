#include "launcher/schedule_book.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vesk {
namespace {

constexpr size_t MAX_ENTRY_ID = 32;

bool IsEntryId(const std::string& id) {
  if (id.empty() || id.size() > MAX_ENTRY_ID) return false;
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  return true;
}

// The owner's part of the member; null when absent.
const Json* OwnerPart(const Json& member, const ScheduleOwner& owner) {
  if (!member.is_object()) return nullptr;
  if (owner.IsBatch()) {
    auto it = member.find("batch");
    return it != member.end() && it->is_object() ? &*it : nullptr;
  }
  auto accounts = member.find("accounts");
  if (accounts == member.end() || !accounts->is_object()) return nullptr;
  auto it = accounts->find(owner.accountId);
  return it != accounts->end() && it->is_object() ? &*it : nullptr;
}

// The owner's part, made when absent.
Json& OwnerPartToEdit(Json& member, const ScheduleOwner& owner) {
  if (!member.is_object()) member = Json::object();
  if (owner.IsBatch()) {
    if (!member.contains("batch") || !member["batch"].is_object()) member["batch"] = Json::object();
    return member["batch"];
  }
  if (!member.contains("accounts") || !member["accounts"].is_object()) member["accounts"] = Json::object();
  Json& accounts = member["accounts"];
  if (!accounts.contains(owner.accountId) || !accounts[owner.accountId].is_object())
    accounts[owner.accountId] = Json::object();
  return accounts[owner.accountId];
}

void DropOwnerPart(Json& member, const ScheduleOwner& owner) {
  if (!member.is_object()) return;
  if (owner.IsBatch()) {
    member.erase("batch");
    return;
  }
  if (auto it = member.find("accounts"); it != member.end() && it->is_object()) {
    it->erase(owner.accountId);
    if (it->empty()) member.erase("accounts");
  }
}

OwnerSchedule ReadOwner(const ScheduleOwner& owner, const Json& part) {
  OwnerSchedule out{owner, {}, {}};
  std::set<std::string> ids;
  if (auto it = part.find("entries"); it != part.end() && it->is_array())
    for (const auto& raw : *it)
      if (auto e = ScheduleEntryFromJson(raw); e && IsEntryId(e->id) && ids.insert(e->id).second)
        out.entries.push_back(std::move(*e));
  if (auto it = part.find("runs"); it != part.end() && it->is_object())
    for (const auto& e : out.entries)
      if (auto r = it->find(e.id); r != it->end()) out.runs[e.id] = EntryRunStateFromJson(*r);
  return out;
}

Json NextStartJson(const OwnerSchedule& s, const WallTime& now) {
  auto next = NextPlannedStart(s.entries, s.runs, now);
  if (!next) return nullptr;
  const int64_t day = next->at / 86400;
  return Json{{"at", WallText(next->at)},
              {"day", DayKeyOf(day)},
              {"time", ClockMinuteText(static_cast<int>((next->at % 86400) / 60))},
              {"weekday", WeekdayOf(day)}};
}

Json OwnerStateJson(const OwnerSchedule& s, const WallTime& now) {
  Json entries = Json::array();
  for (const auto& e : s.entries) entries.push_back(ScheduleEntryToJson(e, s.owner.Action()));
  return Json{{"entries", std::move(entries)}, {"nextStart", NextStartJson(s, now)}};
}

}  // namespace

std::vector<OwnerSchedule> StoredSchedules(const ConfigStore& store) {
  std::vector<OwnerSchedule> out;
  auto member = store.GetTopLevelJson(SCHEDULE_KEY);
  if (!member || !member->is_object()) return out;
  if (auto accounts = member->find("accounts"); accounts != member->end() && accounts->is_object())
    for (auto it = accounts->begin(); it != accounts->end(); ++it)
      if (it->is_object())
        if (auto s = ReadOwner(ScheduleOwner::Account(it.key()), *it); !s.entries.empty()) out.push_back(std::move(s));
  if (const Json* part = OwnerPart(*member, ScheduleOwner::Batch()))
    if (auto s = ReadOwner(ScheduleOwner::Batch(), *part); !s.entries.empty()) out.push_back(std::move(s));
  return out;
}

Result<Json> SaveOwnerEntries(ConfigStore& store, const ScheduleOwner& owner, const Json& entries, int64_t nowWall) {
  if (!entries.is_array()) return Fail("Danh sách hẹn giờ phải là một danh sách.");
  if (entries.size() > SCHEDULE_MAX_ENTRIES)
    return Fail("Tối đa " + std::to_string(SCHEDULE_MAX_ENTRIES) + " lịch hẹn giờ cho mỗi mục.");
  std::vector<ScheduleEntry> parsed;
  for (const auto& raw : entries) {
    auto e = ScheduleEntryFromJson(raw);
    if (!e) return tl::unexpected(e.error());
    parsed.push_back(std::move(*e));
  }
  Json stored = Json::array();
  auto r = store.UpdateTopLevelJson(SCHEDULE_KEY, [&](std::optional<Json>& member) {
    Json m = member && member->is_object() ? *member : Json::object();
    const Json* before = OwnerPart(m, owner);
    OwnerSchedule old = before ? ReadOwner(owner, *before) : OwnerSchedule{owner, {}, {}};
    // Ids the form sent are kept when usable and unique; the others get ones never used here.
    std::set<std::string> used;
    int64_t nextNumber = 1;
    auto noteNumber = [&](const std::string& id) {
      if (id.size() > 1 && id[0] == 'e' && id.find_first_not_of("0123456789", 1) == std::string::npos &&
          id.size() < 12)
        nextNumber = std::max<int64_t>(nextNumber, std::stoll(id.substr(1)) + 1);
    };
    for (const auto& e : old.entries) noteNumber(e.id);
    for (auto& e : parsed) {
      if (IsEntryId(e.id) && used.insert(e.id).second) noteNumber(e.id);
      else e.id.clear();
    }
    for (auto& e : parsed)
      if (e.id.empty()) {
        while (used.count("e" + std::to_string(nextNumber))) ++nextNumber;
        e.id = "e" + std::to_string(nextNumber++);
        used.insert(e.id);
      }
    Json list = Json::array();
    Json runs = Json::object();
    for (size_t i = 0; i < parsed.size(); ++i) {
      const ScheduleEntry& e = parsed[i];
      EntryRunState run{std::nullopt, nowWall, std::nullopt};
      for (const auto& o : old.entries) {
        if (o.id != e.id || o.start != e.start || o.days != e.days) continue;
        auto it = old.runs.find(o.id);
        if (it != old.runs.end()) run = it->second;
        // A stop already owed follows the entry's new stop time.
        if (run.stopAt && run.handledDay) run.stopAt = StopTimeFor(e, *run.handledDay * 86400 + e.start * 60);
      }
      Json item = entries[i].is_object() ? entries[i] : Json::object();
      for (auto kv = ScheduleEntryToJson(e, owner.Action()); const auto& [k, v] : kv.items()) item[k] = v;
      if (!e.stop) item.erase("stop");
      list.push_back(std::move(item));
      runs[e.id] = EntryRunStateToJson(run);
    }
    if (list.empty()) {
      DropOwnerPart(m, owner);
    } else {
      Json& part = OwnerPartToEdit(m, owner);
      part["entries"] = list;
      part["runs"] = std::move(runs);
    }
    stored = std::move(list);
    if (m.empty()) member.reset();
    else member = std::move(m);
    return true;
  });
  if (!r) return tl::unexpected(r.error());
  store.Broadcast("accounts");
  return stored;
}

Result<void> StoreScheduleRuns(ConfigStore& store, const ScheduleOwner& owner,
                               const std::map<std::string, EntryRunState>& runs) {
  return store.UpdateTopLevelJson(SCHEDULE_KEY, [&](std::optional<Json>& member) {
    if (!member || !member->is_object() || !OwnerPart(*member, owner)) return false;
    Json& part = OwnerPartToEdit(*member, owner);
    const OwnerSchedule current = ReadOwner(owner, part);
    if (!part.contains("runs") || !part["runs"].is_object()) part["runs"] = Json::object();
    bool changed = false;
    for (const auto& e : current.entries) {
      auto want = runs.find(e.id);
      if (want == runs.end()) continue;
      auto have = current.runs.find(e.id);
      const EntryRunState now = have == current.runs.end() ? EntryRunState{} : have->second;
      if (now.since != want->second.since || now == want->second) continue;
      part["runs"][e.id] = EntryRunStateToJson(want->second);
      changed = true;
    }
    return changed;
  });
}

Result<void> RemoveAccountSchedule(ConfigStore& store, const std::string& accountId) {
  const ScheduleOwner owner = ScheduleOwner::Account(accountId);
  return store.UpdateTopLevelJson(SCHEDULE_KEY, [&](std::optional<Json>& member) {
    if (!member || !OwnerPart(*member, owner)) return false;
    DropOwnerPart(*member, owner);
    if (member->empty()) member.reset();
    return true;
  });
}

Json ScheduleStateJson(const ConfigStore& store, const WallTime& now) {
  Json accounts = Json::object();
  Json batch = nullptr;
  for (const auto& s : StoredSchedules(store)) {
    if (s.owner.IsBatch()) batch = OwnerStateJson(s, now);
    else if (store.GetAccount(s.owner.accountId)) accounts[s.owner.accountId] = OwnerStateJson(s, now);
  }
  return Json{{"accounts", std::move(accounts)}, {"batch", std::move(batch)}};
}

}  // namespace vesk
