#include "launcher/config_store.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

#include "core/file_util.h"
#include "core/local_time.h"
#include "launcher/state_file_lock.h"
#include "launcher/state_writer.h"
#include "platform/secret_box.h"

namespace vesk {
namespace {

constexpr size_t kMaxLogs = 1200;
constexpr size_t kKeepLogs = 1000;

// The whole id must be a number that fits 64 bits: "007" and "+7" both give 7, while "", "+", "7a"
// and an overflowing value give nullopt.
std::optional<int64_t> ParseIntId(const std::string& id) {
  if (id.empty()) return std::nullopt;
  const char* b = id.data();
  const char* e = id.data() + id.size();
  if (*b == '+') ++b;  // a leading plus parses as a number too
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || ptr != e || b == e) return std::nullopt;
  return v;
}

// Numeric ids by value first, then every other id by bytes: a strict order, so sorting with it
// is well defined.
bool IdLess(const std::string& a, const std::string& b) {
  auto na = ParseIntId(a), nb = ParseIntId(b);
  // Different ids can share a value, such as "07" and "7"; comparing their bytes then keeps the
  // order strict.
  if (na && nb) return *na != *nb ? *na < *nb : a < b;
  // The optionals differ here only when exactly one id is numeric, and that one sorts first. Two
  // non-numeric ids compare equal and fall through to the byte order.
  if (na != nb) return na.has_value();
  return a < b;
}

std::string Unprotected(const std::string& stored) {
  if (!IsProtectedSecret(stored)) return stored;  // plain value from an older file
  if (auto plain = UnprotectSecret(stored)) return *plain;
  return stored;  // another user's key: keep it as it is, never lose it
}

// A value already in protected form passes through. That lets a secret which Unprotected could not
// open go back to the file unchanged instead of being wrapped a second time.
std::string ProtectedForm(const std::string& plain) {
  if (plain.empty() || IsProtectedSecret(plain)) return plain;
  if (auto p = ProtectSecret(plain)) return *p;
  return plain;
}

}  // namespace

Json LogEntryToJson(const LogEntry& e) {
  return Json{{"seq", e.seq}, {"time", e.time}, {"accountId", e.accountId}, {"account", e.account},
              {"message", e.message}};
}

// Does not wait for room: a full or closed queue refuses the message and returns false, so a slow
// listener loses messages instead of holding up the sender.
bool ListenerQueue::Offer(const std::string& msg) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(msg);
  }
  cv_.notify_one();
  return true;
}

// Waits for a message, the timeout or Close. Messages queued before Close are still handed out, so
// nullopt means the queue is empty, and Closed tells whether more can come.
std::optional<std::string> ListenerQueue::Pop(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
  if (items_.empty()) return std::nullopt;
  std::string m = std::move(items_.front());
  items_.pop_front();
  return m;
}

void ListenerQueue::Close() {
  {
    // The flag is set under the mutex so that a Pop between testing its condition and going to
    // sleep cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool ListenerQueue::Closed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

namespace {

// Writes one account record, with d as the nesting depth of its object and d + 1 for what sits
// inside. Note, gold password and RAM limit appear only when set; the other named fields are
// written even when empty. Unknown members from extra come last.
void WriteAccount(StateWriter& w, const AccountConfig& a, int d) {
  w.BeginObject(d);
  w.Key(d, "id"), w.String(a.id);
  w.Key(d, "name"), w.String(a.name);
  // The comma operator puts key and value under one if. Split into two statements, an empty note
  // would still write its value, without a key.
  if (!a.note.empty()) w.Key(d, "note"), w.String(a.note);
  w.Key(d, "queue"), w.TextList(a.queue, d + 1);
  w.Key(d, "queueIndex"), w.Int(a.queueIndex);
  w.Key(d, "queueActive"), w.Bool(a.queueActive);
  w.Key(d, "lastOpenedAt"), w.String(a.lastOpenedAt);
  w.Key(d, "runMode"), w.String(a.runMode);
  w.Key(d, "goldLimit"), w.Int(a.goldLimit);
  if (!a.goldPassword.empty()) w.Key(d, "goldPassword"), w.String(ProtectedForm(a.goldPassword));
  w.Key(d, "favoriteQueue"), w.TextList(a.favoriteQueue, d + 1);
  w.Key(d, "settings");
  if (a.settings.is_object()) w.Value(a.settings, d + 1);
  else w.Value(SortedJson::object(), d + 1);
  w.Key(d, "gameUrl"), w.String(a.gameUrl);
  w.Key(d, "autoclickPoints");
  w.Points(a.autoclickPoints, d + 1);
  w.Key(d, "autoclickRepeat"), w.Int(a.autoclickRepeat);
  w.Key(d, "autoclickDefaultWaitMs"), w.Int(a.autoclickDefaultWaitMs);
  w.Key(d, "stuckMinutes"), w.Int(a.stuckMinutes);
  if (a.ramLimitMb > 0) w.Key(d, "ramLimitMb"), w.Int(a.ramLimitMb);
  if (a.extra.is_object())
    for (auto it = a.extra.begin(); it != a.extra.end(); ++it) w.Key(d, it.key()), w.Value(*it, d + 1);
  w.EndObject(d, false);
}

}  // namespace

std::string SerializeQueueState(const QueueStateFile& state) {
  std::string out;
  // An estimate to limit regrowth, not a bound: two accounts reserve 8192 * 3 = 24576 bytes.
  out.reserve(8192 * (state.windows.size() + 1));
  StateWriter w(out);
  w.BeginObject(0);
  w.Key(0, "favoriteQueue");
  w.Value(state.favoriteQueue.is_array() ? state.favoriteQueue : Json::array(), 1);
  w.Key(0, "windows");
  w.BeginObject(1);
  for (const auto& [id, account] : state.windows) {
    w.Key(1, id);
    WriteAccount(w, account, 2);
  }
  w.EndObject(1, state.windows.empty());
  if (state.batch) {
    // A copy, because the password is put in protected form for the file while the state in memory
    // keeps the plain one.
    Json batch = *state.batch;
    if (batch.is_object()) {
      auto it = batch.find("goldPassword");
      if (it != batch.end() && it->is_string()) *it = ProtectedForm(it->get<std::string>());
    }
    w.Key(0, "batch");
    // Batch settings are a map: sorted keys like an account's.
    if (batch.is_object() && batch.contains("settings") && batch["settings"].is_object()) {
      w.BeginObject(1);
      for (auto bit = batch.begin(); bit != batch.end(); ++bit) {
        w.Key(1, bit.key());
        if (bit.key() == "settings") w.Value(OrderedToSorted(*bit), 2);
        else w.Value(*bit, 2);
      }
      w.EndObject(1, false);
    } else {
      w.Value(batch, 1);
    }
  }
  if (state.extra.is_object())
    for (auto it = state.extra.begin(); it != state.extra.end(); ++it) w.Key(0, it.key()), w.Value(*it, 1);
  w.EndObject(0, false);
  return out;
}

// Parses the state file's text. A broken document or a missing "windows" object fails as a whole,
// but a field of the wrong type only adds a warning and falls back to its default, so one bad
// value does not cost the user every account. Passwords are opened here where possible, and
// warnings may be null.
Result<QueueStateFile> ParseQueueState(std::string_view text, std::vector<FieldWarning>* warnings) {
  if (text.empty()) return Fail("empty file");
  auto parsed = ParseJson(text);
  if (!parsed) return tl::unexpected(parsed.error());
  const Json& doc = *parsed;
  if (!doc.is_object()) return Fail("not a JSON object");
  auto w = doc.find("windows");
  if (w == doc.end() || w->is_null()) return Fail("no windows");
  if (!w->is_object()) return Fail("windows: expected an object");
  auto warn = [&](const std::string& accountId, const std::string& field) {
    if (warnings) warnings->push_back({accountId, field});
  };
  QueueStateFile out;
  if (auto fq = doc.find("favoriteQueue"); fq != doc.end() && !fq->is_null()) {
    bool ok = fq->is_array() && std::all_of(fq->begin(), fq->end(), [](const Json& e) { return e.is_string(); });
    if (ok) out.favoriteQueue = *fq;
    else warn("", "favoriteQueue");
  }
  for (const auto& [id, rec] : w->items()) {
    std::vector<std::string> bad;
    AccountConfig a = AccountFromJsonTolerant(rec, bad);
    for (const auto& field : bad) warn(id, field);
    a.goldPassword = Unprotected(a.goldPassword);
    out.windows[id] = std::move(a);
  }
  if (auto b = doc.find("batch"); b != doc.end() && !b->is_null()) {
    if (b->is_object()) {
      Json batch = *b;
      auto it = batch.find("goldPassword");
      if (it != batch.end() && it->is_string()) *it = Unprotected(it->get<std::string>());
      out.batch = std::move(batch);
    } else {
      warn("", "batch");
    }
  }
  // Top-level members that are not known here are carried along, so the next save writes them back
  // instead of dropping them.
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "favoriteQueue" && it.key() != "windows" && it.key() != "batch")
      out.extra[it.key()] = *it;
  return out;
}

// The argument is moved into baseDir_ and both paths are built from the member, so baseDir_ has to
// be declared before them in the class.
ConfigStore::ConfigStore(std::string baseDir, StoreNotices notices)
    : baseDir_(std::move(baseDir)),
      queuePath_(JoinPath(baseDir_, kQueueStateFileName)),
      logPath_(JoinPath(baseDir_, kLogFileName)),
      notices_(notices) {}

std::shared_ptr<ConfigStore> NewConfigStore(const std::string& baseDir) {
  auto store = std::make_shared<ConfigStore>(baseDir, StoreNotices::Logged);
  // Leftover temporary files go first, before this store writes any of its own. A failed Load
  // still gives a usable store, with at least the default account in it.
  RemoveOrphanTempFiles(store->QueuePath());
  store->Load();
  return store;
}

namespace {

constexpr const char* kStoreLogId = "system";
constexpr const char* kStoreLogName = "Lưu trữ";

// Every save writes the whole document, change included: while the cause stays, each later save
// fails as well, whatever it is for.
constexpr const char* kUnsavedAdvice =
    "Thay đổi chưa lưu vẫn còn trong bộ nhớ và mọi lần lưu sau cũng sẽ thất bại cho đến khi khắc phục; "
    "giải phóng chỗ trống rồi lưu lại, hoặc bấm \"↩ Bỏ thay đổi chưa lưu\" để dùng lại bản trên đĩa.";

// "20261222-090503": the local time in a form every file system takes in a name.
std::string FileNameTime() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

void ConfigStore::StoreLog(const std::string& accountId, const std::string& accountName,
                           const std::string& message) {
  if (notices_ == StoreNotices::Logged) AppendLog(accountId, accountName, message);
}

bool ConfigStore::Load() {
  struct Note {
    std::string accountId, accountName, message;
  };
  std::vector<Note> notes;  // logged once every lock is released
  const std::string fileName = kQueueStateFileName;
  bool ok;
  {
    std::lock_guard<std::mutex> save(saveMu_);
    auto text = ReadFile(queuePath_);
    bool missing = !text && !FileExists(queuePath_);
    std::optional<QueueStateFile> parsed;
    std::vector<FieldWarning> warnings;
    std::string parseError = text ? "" : text.error().message;
    if (text) {
      if (auto p = ParseQueueState(*text, &warnings)) parsed = std::move(*p);
      else parseError = p.error().message;
    }
    // An unreadable file with something in it is copied aside before anything may replace it.
    bool unreadable = !parsed && !missing && !(text && text->empty());
    bool kept = false;
    if (unreadable && text && notices_ == StoreNotices::Logged) {
      size_t hash = std::hash<std::string>{}(*text);
      std::string already;
      {
        std::shared_lock<std::shared_mutex> lock(mu_);
        if (hash == keptAsideHash_) already = keptAsidePath_;
      }
      if (!already.empty() && FileExists(already)) {
        kept = true;
      } else {
        std::string keptPath = queuePath_ + ".bad-" + FileNameTime();
        for (int n = 2; FileExists(keptPath); ++n) keptPath = queuePath_ + ".bad-" + FileNameTime() + "-" + std::to_string(n);
        if (auto w = WriteFileAtomic(keptPath, *text, 0644)) {
          kept = true;
          std::unique_lock<std::shared_mutex> lock(mu_);
          keptAsideHash_ = hash;
          keptAsidePath_ = keptPath;
          notes.push_back({kStoreLogId, kStoreLogName,
                           "⚠️ [Lưu trữ] Không đọc được " + fileName + " (" + parseError +
                               "): đã giữ bản gốc ở " + keptPath + " trước khi ghi đè."});
        } else {
          notes.push_back({kStoreLogId, kStoreLogName,
                           "❌ [Lưu trữ] Không đọc được " + fileName + " (" + parseError +
                               ") và không sao lưu được (" + w.error().message + "): sẽ không ghi đè tệp này."});
        }
      }
    }
    std::unique_lock<std::shared_mutex> lock(mu_);
    safeToSave_ = parsed.has_value() || missing;
    unreadableNotKept_ = unreadable && !kept;
    if (parsed && unsaved_) {
      // The file changed under a change that could not be written: keep what the user did.
      if (!unsavedReloadLogged_)
        notes.push_back({kStoreLogId, kStoreLogName,
                         "⚠️ [Lưu trữ] " + fileName +
                             " đã đổi trên đĩa trong khi còn thay đổi chưa lưu được: giữ bản đang mở, lần lưu tới sẽ ghi đè "
                             "(bấm \"↩ Bỏ thay đổi chưa lưu\" để dùng bản trên đĩa)."});
      unsavedReloadLogged_ = true;
      parsed.reset();
    } else if (parsed) {
      state_ = std::move(*parsed);
    }
    for (auto& [id, account] : state_.windows) ensureAccountDefaults(id, account);
    if (state_.windows.empty()) state_.windows["1"] = DefaultAccount();
    for (const auto& w : warnings) {
      if (!loggedFieldWarnings_.insert(w.accountId + "\n" + w.field).second) continue;
      if (w.accountId.empty()) {
        notes.push_back({kStoreLogId, kStoreLogName,
                         "⚠️ [Lưu trữ] Mục \"" + w.field + "\" trong " + fileName + " sai kiểu: dùng giá trị mặc định."});
        continue;
      }
      auto it = state_.windows.find(w.accountId);
      std::string name = it != state_.windows.end() ? it->second.name : w.accountId;
      notes.push_back({w.accountId, name,
                       "⚠️ [Lưu trữ] Tài khoản " + w.accountId + ": trường \"" + w.field +
                           "\" sai kiểu hoặc ngoài phạm vi trong " + fileName + ", dùng giá trị mặc định."});
    }
    ok = parsed.has_value();
  }
  for (const auto& n : notes) StoreLog(n.accountId, n.accountName, n.message);
  return ok;
}

std::optional<std::string> ConfigStore::UnsavedChange() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  if (!unsaved_) return std::nullopt;
  return unsavedError_;
}

Result<void> ConfigStore::DiscardUnsaved() {
  const std::string fileName = kQueueStateFileName;
  {
    std::lock_guard<std::mutex> save(saveMu_);
    {
      std::shared_lock<std::shared_mutex> lock(mu_);
      if (!unsaved_) return Ok();
    }
    auto text = ReadFile(queuePath_);
    QueueStateFile fresh;
    if (text && !text->empty()) {
      auto p = ParseQueueState(*text);
      if (!p) return Fail("không đọc được " + fileName + " (" + p.error().message + "): giữ thay đổi chưa lưu");
      fresh = std::move(*p);
    } else if (!text && FileExists(queuePath_)) {
      return Fail("không đọc được " + fileName + " (" + text.error().message + "): giữ thay đổi chưa lưu");
    }
    for (auto& [id, account] : fresh.windows) ensureAccountDefaults(id, account);
    if (fresh.windows.empty()) fresh.windows["1"] = DefaultAccount();
    std::unique_lock<std::shared_mutex> lock(mu_);
    state_ = std::move(fresh);
    unsaved_ = false;
    unsavedError_.clear();
    unsavedReloadLogged_ = false;
    lastSaveError_.clear();
    safeToSave_ = true;
  }
  StoreLog(kStoreLogId, kStoreLogName, "↩️ [Lưu trữ] Đã bỏ thay đổi chưa lưu: dùng lại " + fileName + " trên đĩa.");
  Broadcast("accounts");
  return Ok();
}

bool ConfigStore::SafeToSave() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return safeToSave_;
}

std::string ConfigStore::KeptAsidePath() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return keptAsidePath_;
}

Result<void> ConfigStore::SaveLockedBySaveMu() {
  std::string bytes;
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    if (unreadableNotKept_)
      return Fail("không ghi đè " + queuePath_ + ": tệp không đọc được và chưa có bản sao");
    bytes = SerializeQueueState(state_);
  }
  auto r = WriteFileAtomic(queuePath_, bytes, 0644);
  std::unique_lock<std::shared_mutex> lock(mu_);
  if (r) {
    safeToSave_ = true;
    unsaved_ = false;
    unsavedError_.clear();
    unsavedReloadLogged_ = false;
  } else {
    unsaved_ = true;
    unsavedError_ = r.error().message;
  }
  return r;
}

void ConfigStore::ReportSave(const Result<void>& r) {
  std::string message;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    if (r) {
      lastSaveError_.clear();
      return;
    }
    if (r.error().message == lastSaveError_) return;
    lastSaveError_ = r.error().message;
    message = "❌ [Lưu trữ] Không lưu được " + std::string(kQueueStateFileName) + ": " + lastSaveError_ + ". " +
              kUnsavedAdvice;
  }
  StoreLog(kStoreLogId, kStoreLogName, message);
}

Result<void> ConfigStore::Save() {
  Result<void> r;
  {
    std::lock_guard<std::mutex> save(saveMu_);
    r = SaveLockedBySaveMu();
  }
  ReportSave(r);
  return r;
}

void ConfigStore::ReportIfBaseNotWritable() {
  auto w = CheckFolderWritable(baseDir_);
  if (w) return;
  std::string message = "❌ [Lưu trữ] Thư mục " + baseDir_ + " không ghi được (" + w.error().message +
                        "): cấu hình và nhật ký sẽ không được lưu.";
  // The log file lies in this same folder, so the message also goes to stderr, where it can still
  // be seen.
  std::fprintf(stderr, "%s\n", message.c_str());
  AppendLog(kStoreLogId, kStoreLogName, message);
}

std::vector<AccountConfig> ConfigStore::SortedAccounts() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  // Sorting pointers avoids moving whole records about. They point into state_, so the records are
  // copied out before the lock is released. Ids "10", "abc" and "2" come back as 2, 10, abc.
  std::vector<const AccountConfig*> ptrs;
  for (const auto& [id, a] : state_.windows) ptrs.push_back(&a);
  std::sort(ptrs.begin(), ptrs.end(),
            [](const AccountConfig* a, const AccountConfig* b) { return IdLess(a->id, b->id); });
  std::vector<AccountConfig> out;
  out.reserve(ptrs.size());
  for (auto* p : ptrs) out.push_back(*p);
  return out;
}

std::optional<AccountConfig> ConfigStore::GetAccount(const std::string& id) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  auto it = state_.windows.find(id);
  if (it == state_.windows.end()) return std::nullopt;
  return it->second;
}

// The caller holds mu_. Gaps are not filled: with accounts 1, 3 and "abc" the search starts at 4,
// and moves on to 5 if the folder account_4 exists.
std::string ConfigStore::NextAccountIdLocked() const {
  int64_t maxId = 0;
  for (const auto& [id, a] : state_.windows)
    if (auto n = ParseIntId(id); n && *n > maxId) maxId = *n;
  // A number whose profile folder still exists belonged to a deleted account; reusing it would
  // open the new account logged in as the old one.
  for (int64_t next = maxId + 1;; ++next) {
    std::string id = std::to_string(next);
    if (!FileExists(JoinPath(baseDir_, "webview_profiles/account_" + id))) return id;
  }
}

Result<AccountConfig> ConfigStore::UpsertAccount(AccountConfig account) {
  AccountConfig stored;
  Result<void> saved;
  {
    std::lock_guard<std::mutex> save(saveMu_);
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      std::string id = account.id;
      size_t b = id.find_first_not_of(" \t\r\n\v\f");
      id = b == std::string::npos ? "" : id.substr(b, id.find_last_not_of(" \t\r\n\v\f") - b + 1);
      if (id.empty()) id = NextAccountIdLocked();
      if (!IsValidAccountId(id)) return Fail(InvalidAccountIdMessage(id));
      // The batch runner's windows carry these ids; an account holding one would be taken over.
      if (id.rfind("batch_slot_", 0) == 0)
        return Fail("mã tài khoản \"" + id + "\" dành riêng cho luồng xoay vòng nick phụ: hãy dùng mã khác");
      ensureAccountDefaults(id, account);
      // The file must stay loadable: a value that would nest past the reader's limit there is
      // refused here, where it comes in.
      if (int depth = AccountDepthInStateFile(account); depth > kMaxJsonDepth)
        return Fail("Cấu hình lồng nhau quá sâu (" + std::to_string(depth) + " cấp trong tệp, tối đa " +
                    std::to_string(kMaxJsonDepth) + "): không lưu.");
      // Members this version does not know, sent by no form, stay with the record.
      if (auto old = state_.windows.find(id); old != state_.windows.end() && old->second.extra.is_object()) {
        if (!account.extra.is_object()) account.extra = Json::object();
        for (auto it = old->second.extra.begin(); it != old->second.extra.end(); ++it)
          if (!account.extra.contains(it.key())) account.extra[it.key()] = *it;
      }
      state_.windows[id] = account;
      stored = std::move(account);
    }
    saved = SaveLockedBySaveMu();
  }
  ReportSave(saved);
  Broadcast("accounts");
  if (!saved) return Fail("Không lưu được cấu hình: " + saved.error().message + ". " + kUnsavedAdvice);
  return stored;
}

// Edits one account in place and saves. The callback runs with both locks held, so it must not
// call back into the store, which would deadlock. True means the account was found and changed; a
// failed save shows up only in the log.
bool ConfigStore::UpdateAccount(const std::string& id,
                                const std::function<void(AccountConfig&)>& change) {
  Result<void> saved;
  {
    std::lock_guard<std::mutex> save(saveMu_);
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      auto it = state_.windows.find(id);
      if (it == state_.windows.end()) return false;
      change(it->second);
      ensureAccountDefaults(id, it->second);
    }
    saved = SaveLockedBySaveMu();
  }
  ReportSave(saved);
  return true;
}

Result<bool> ConfigStore::DeleteAccount(const std::string& id) {
  Result<void> saved;
  {
    std::lock_guard<std::mutex> save(saveMu_);
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      if (state_.windows.size() < 2) return false;
      if (state_.windows.erase(id) == 0) return false;
    }
    saved = SaveLockedBySaveMu();
  }
  ReportSave(saved);
  Broadcast("accounts");
  if (!saved) return Fail("Không lưu được cấu hình: " + saved.error().message + ". " + kUnsavedAdvice);
  return true;
}

// Writes the line to the log file, keeps it in memory and sends it to listeners. It takes mu_, so
// the caller must not hold it. The sequence number is given under that lock, which keeps logs_ in
// rising order.
LogEntry ConfigStore::AppendLog(const std::string& accountId, const std::string& accountName,
                                const std::string& message) {
  std::string time = LocalClockText();
  (void)AppendFile(logPath_, LogFileLine(time, accountName, message), 0644);
  LogEntry e;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    e = LogEntry{++nextLogSeq_, time, accountId, accountName, message};
    logs_.push_back(e);
    if (logs_.size() > kMaxLogs) logs_.erase(logs_.begin(), logs_.end() - kKeepLogs);
  }
  BroadcastRaw(DumpJson(Json{{"type", "log"}, {"log", LogEntryToJson(e)}}));
  return e;
}

// Like AppendLog but leaves the log file alone. A given time is kept as it is, and an empty one
// becomes the current clock time.
LogEntry ConfigStore::AppendLogNoFile(const std::string& accountId, const std::string& accountName,
                                      const std::string& message, const std::string& time) {
  LogEntry e;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    e = LogEntry{++nextLogSeq_, time.empty() ? LocalClockText() : time, accountId, accountName, message};
    logs_.push_back(e);
    if (logs_.size() > kMaxLogs) logs_.erase(logs_.begin(), logs_.end() - kKeepLogs);
  }
  BroadcastRaw(DumpJson(Json{{"type", "log"}, {"log", LogEntryToJson(e)}}));
  return e;
}

// Passing the last seen sequence number returns only newer lines. An empty filter or "all" matches
// every account.
std::vector<LogEntry> ConfigStore::GetLogs(int64_t afterSeq, const std::string& filter) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  std::vector<LogEntry> out;
  bool all = filter.empty() || filter == "all";
  for (const auto& e : logs_)
    if (e.seq > afterSeq && (all || e.accountId == filter)) out.push_back(e);
  return out;
}

std::vector<LogEntry> ConfigStore::RecentLogs(size_t count) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  const size_t from = logs_.size() > count ? logs_.size() - count : 0;
  return std::vector<LogEntry>(logs_.begin() + static_cast<std::ptrdiff_t>(from), logs_.end());
}

void ConfigStore::ClearLogs() {
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    // The sequence counter is not reset, so a reader that asks for lines after its last number
    // still gets the new ones.
    logs_.clear();
  }
  Broadcast("logs_cleared");
}

std::shared_ptr<ListenerQueue> ConfigStore::Subscribe() {
  // Up to 64 messages wait for a listener; further ones are dropped until it catches up.
  auto q = std::make_shared<ListenerQueue>(64);
  std::lock_guard<std::mutex> lock(subMu_);
  subscribers_.insert(q);
  return q;
}

void ConfigStore::Unsubscribe(const std::shared_ptr<ListenerQueue>& queue) {
  {
    std::lock_guard<std::mutex> lock(subMu_);
    // Removed from the set before closing, so no broadcast offers to it afterwards. Close then
    // wakes a listener still waiting in Pop.
    subscribers_.erase(queue);
  }
  if (queue) queue->Close();
}

void ConfigStore::Broadcast(const std::string& type) { BroadcastRaw(DumpJson(Json{{"type", type}})); }

void ConfigStore::BroadcastRaw(const std::string& text) {
  std::lock_guard<std::mutex> lock(subMu_);
  for (const auto& q : subscribers_) q->Offer(text);
}

std::optional<Json> ConfigStore::GetBatchJson() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return state_.batch;
}

// Replaces the batch settings in memory and saves without rereading the file, unlike
// UpdateBatchJson, which starts from what is on disk.
Result<void> ConfigStore::SetBatchJson(Json batch) {
  // The value sits one level inside the file's outer object, hence the 1 added to its own depth.
  if (int depth = 1 + JsonDepth(batch); depth > kMaxJsonDepth)
    return Fail("Cấu hình lồng nhau quá sâu (" + std::to_string(depth) + " cấp trong tệp, tối đa " +
                std::to_string(kMaxJsonDepth) + "): không lưu.");
  Result<void> saved;
  {
    std::lock_guard<std::mutex> save(saveMu_);
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      state_.batch = std::move(batch);
    }
    saved = SaveLockedBySaveMu();
  }
  ReportSave(saved);
  return saved;
}

// The callback edits a copy of the batch. Returning false writes nothing, and resetting the
// optional removes the batch from the file.
Result<void> ConfigStore::UpdateBatchJson(const std::function<bool(std::optional<Json>&)>& change) {
  return ChangeAgainstFile([&](QueueStateFile& state) -> Result<bool> {
    std::optional<Json> batch = state.batch;
    if (!change(batch)) return false;
    if (batch) {
      if (int depth = 1 + JsonDepth(*batch); depth > kMaxJsonDepth)
        return Fail("Cấu hình lồng nhau quá sâu (" + std::to_string(depth) + " cấp trong tệp, tối đa " +
                    std::to_string(kMaxJsonDepth) + "): không lưu.");
    }
    state.batch = std::move(batch);
    return true;
  });
}

std::optional<Json> ConfigStore::GetTopLevelJson(const std::string& key) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  if (!state_.extra.is_object()) return std::nullopt;
  auto it = state_.extra.find(key);
  if (it == state_.extra.end()) return std::nullopt;
  return *it;
}

// Sets a top-level member, or removes it when value is empty. The three reserved names are refused
// because the serializer writes them itself, and a second member of the same name would clash.
Result<void> ConfigStore::SetTopLevelJson(const std::string& key, std::optional<Json> value) {
  if (key == "favoriteQueue" || key == "windows" || key == "batch") return Fail("khóa dành riêng: " + key);
  if (value) {
    if (int depth = 1 + JsonDepth(*value); depth > kMaxJsonDepth)
      return Fail("Cấu hình lồng nhau quá sâu (" + std::to_string(depth) + " cấp trong tệp, tối đa " +
                  std::to_string(kMaxJsonDepth) + "): không lưu.");
  }
  return ChangeAgainstFile([&](QueueStateFile& state) -> Result<bool> {
    if (!state.extra.is_object()) state.extra = Json::object();
    auto it = state.extra.find(key);
    if (!value) {
      if (it == state.extra.end()) return false;
      state.extra.erase(it);
      return true;
    }
    // An equal value counts as no change, which spares a write.
    if (it != state.extra.end() && *it == *value) return false;
    state.extra[key] = *value;
    return true;
  });
}

Result<void> ConfigStore::UpdateTopLevelJson(const std::string& key,
                                             const std::function<bool(std::optional<Json>&)>& change) {
  if (key == "favoriteQueue" || key == "windows" || key == "batch") return Fail("khóa dành riêng: " + key);
  return ChangeAgainstFile([&](QueueStateFile& state) -> Result<bool> {
    if (!state.extra.is_object()) state.extra = Json::object();
    std::optional<Json> member;
    if (auto it = state.extra.find(key); it != state.extra.end()) member = *it;
    if (!change(member)) return false;
    if (!member) {
      state.extra.erase(key);
      return true;
    }
    if (int depth = 1 + JsonDepth(*member); depth > kMaxJsonDepth)
      return Fail("Cấu hình lồng nhau quá sâu (" + std::to_string(depth) + " cấp trong tệp, tối đa " +
                  std::to_string(kMaxJsonDepth) + "): không lưu.");
    state.extra[key] = std::move(*member);
    return true;
  });
}

// Applies a change on top of what the file holds now: lock, reread, change a copy, then save. The
// callback answers true to save, false for nothing to do, or an error to refuse. With a missing or
// empty file the state in memory is the starting point; any other unreadable file stops the
// change.
Result<void> ConfigStore::ChangeAgainstFile(const std::function<Result<bool>(QueueStateFile&)>& change) {
  Result<void> saved;
  {
    // Taken before the read and held until the write is done, so another process that uses the
    // same lock cannot write in between. It also comes before saveMu_, an order to keep wherever
    // both are needed.
    StateFileLock fileLock(queuePath_);
    std::lock_guard<std::mutex> save(saveMu_);
    // Another process may have written since the last load (a worker's queue progress): start
    // from the file, so this write keeps what it holds.
    auto text = ReadFile(queuePath_);
    const bool missing = !text && !FileExists(queuePath_);
    std::optional<QueueStateFile> fresh;
    if (text && !text->empty()) {
      auto p = ParseQueueState(*text);
      if (!p) return Fail("không đọc được " + std::string(kQueueStateFileName) + " (" + p.error().message + "): không ghi");
      fresh = std::move(*p);
    } else if (!text && !missing) {
      return Fail("không đọc được " + std::string(kQueueStateFileName) + " (" + text.error().message + "): không ghi");
    }
    QueueStateFile changed;
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      if (unreadableNotKept_) return Fail("không ghi đè " + queuePath_ + ": tệp không đọc được và chưa có bản sao");
      // With an unsaved change pending, memory is ahead of the file, so the file's contents are
      // not taken over.
      if (fresh && !unsaved_) {
        state_ = std::move(*fresh);
        for (auto& [id, account] : state_.windows) ensureAccountDefaults(id, account);
        if (state_.windows.empty()) state_.windows["1"] = DefaultAccount();
        safeToSave_ = true;
      }
      changed = state_;
    }
    // The change runs on a copy, outside the document lock (saveMu_ keeps other changes out), so
    // a refusal leaves the document as it was.
    auto r = change(changed);
    if (!r) return tl::unexpected(r.error());
    // Nothing to write, but state_ may already have been refreshed from the file above.
    if (!*r) return Ok();
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      state_ = std::move(changed);
    }
    saved = SaveLockedBySaveMu();
  }
  ReportSave(saved);
  return saved;
}

Json ConfigStore::FavoriteQueue() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return state_.favoriteQueue;
}

}  // namespace vesk
