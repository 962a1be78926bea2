#include "launcher/supervisor.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include <httplib.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/file_util.h"
#include "core/http_guard.h"
#include "core/local_time.h"
#include "core/multi_http_get.h"
#include "core/task_pool.h"
#include "launcher/log_relay_guard.h"
#include "launcher/notifier.h"
#include "launcher/stats_history.h"
#include "platform/process.h"
#include "platform/utf8_path.h"

namespace vesk {

struct WorkerConn;

// One registry file through a pass: what the launcher knew before it, then the worker's answer.
struct PollTarget {
  std::string idFromName, path;
  WorkerConn* conn = nullptr;
  // The highest log line relayed and the process that sent it, kept by the passes themselves
  // (the only ones to change them), so a pass's threads read no shared state.
  int64_t lastSeq = 0;
  int64_t lastPid = 0;  // 0: not polled before
  uint64_t listedPass = 0;  // the last pass that found the file
  // The file's worker and what it is asked.
  WorkerRegistryFile reg;
  int64_t since = 0;
  bool newProcess = false;  // another process than the one polled before
  // Its answer, taken apart on the thread that read it.
  bool answered = false;
  Json doc;
  std::optional<WorkerStatus> status;
  Json stored;
  bool changed = false;  // what the window shows of it
  std::vector<WorkerLogItem> lines;
};

// A connection to one worker kept from pass to pass while the same process answers on the
// same port: a pass then pays no connect and accept per worker.
struct WorkerConn {
  int64_t pid = 0;
  int port = 0;
  HttpConnection http;
  // The registry file as last read, with what identifies that version of it: workers write
  // it whole through a rename, so a new version has a new inode, and a pass that finds the
  // same one need not read and parse it again.
  std::optional<WorkerRegistryFile> reg;
  ino_t regIno = 0;
  off_t regSize = 0;
  timespec regMtime{};
  // What of the last status answered here the launcher's window shows at a glance: a pass
  // tells the window only when that changed. Null before the first answer.
  Json glance;
  // This worker in the passes, kept with it so a pass allocates nothing per worker.
  PollTarget target;
};

// Per-launcher supervision state that the launcher object does not carry.
struct SupervisorState {
  std::mutex passMu;  // one pass at a time
  std::mutex kickMu;
  std::condition_variable kickCv;
  bool kick = false;
  uint64_t passes = 0;  // passes begun; touched only by a pass
  // The earliest time someone wants the next pass to run by; guarded by `kickMu`.
  std::optional<std::chrono::steady_clock::time_point> kickAt;
  // Account id -> the kept connection of its worker; touched only by a pass (under `passMu`),
  // each entry by one task.
  std::map<std::string, std::unique_ptr<WorkerConn>> conns;
  // The registry folder's file list as last read, with the folder's modification time then and
  // the time of the reading; touched only by a pass.
  struct Listing {
    std::string dir;
    timespec mtime{};
    time_t readAt = 0;
    std::vector<std::pair<std::string, std::string>> files;
  } listing;
  // Holds back the lines a worker repeats before they reach the launcher's list.
  LogRelayGuard relayGuard;
  // The pass's threads, kept between passes; last, so its threads end before the state they
  // use goes.
  TaskPool pool;
};

namespace {

std::mutex g_hookMu;
// By name, run in name order.
std::map<std::string, std::function<void(LauncherServer&)>> g_afterPass;

std::shared_ptr<SupervisorState> StateFor(LauncherServer& server) {
  std::lock_guard lock(server.supervisionMu);
  if (!server.supervision) server.supervision = std::make_shared<SupervisorState>();
  return server.supervision;
}

std::unique_ptr<httplib::Client> WorkerClient(int port) {
  auto cli = std::make_unique<httplib::Client>("127.0.0.1", port);
  auto secs = std::chrono::duration_cast<std::chrono::microseconds>(WORKER_CALL_TIMEOUT).count();
  cli->set_connection_timeout(secs / 1000000, secs % 1000000);
  cli->set_read_timeout(secs / 1000000, secs % 1000000);
  cli->set_write_timeout(secs / 1000000, secs % 1000000);
  // Commands use a connection each. Only the poll pass keeps its one connection per worker,
  // and drops it once the worker's registry file is gone, so a closing worker is not held up.
  cli->set_keep_alive(false);
  cli->set_tcp_nodelay(true);
  return cli;
}

httplib::Headers TokenHeaders(const WorkerRegistryFile& reg) {
  httplib::Headers h;
  if (!reg.token.empty()) h.emplace(TOKEN_HEADER, reg.token);
  return h;
}

// The registry files of `dir` as (account id from the name, path).
std::vector<std::pair<std::string, std::string>> ListRegistryFiles(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    const std::string pre = "worker_", suf = ".json";
    if (name.size() < pre.size() + suf.size() || name.compare(0, pre.size(), pre) != 0 ||
        name.compare(name.size() - suf.size(), suf.size(), suf) != 0)
      continue;
    out.emplace_back(name.substr(pre.size(), name.size() - pre.size() - suf.size()), JoinPath(dir, name));
  }
  ::closedir(d);
  return out;
}

// The registry files of `dir`, read again only when the folder may have changed: any file made,
// renamed or removed in it gives it a new modification time. The kept list stands only when
// that time was already a second old when it was read, so a change in the same clock tick as
// the reading cannot pass unseen.
// The modification time to the file system's finest step (Windows' stat keeps whole seconds),
// or zero when it cannot be read. On Windows it comes from the file's attributes: the runtime's
// last_write_time fails on folders there, and a folder's time is what tells a new worker.
timespec ModTime(const std::string& path, const struct stat& st) {
#ifdef _WIN32
  (void)st;
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!::GetFileAttributesExW(Utf8Path(path).c_str(), GetFileExInfoStandard, &a)) return timespec{};
  // 100 ns steps since 1601.
  const uint64_t t = (static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime;
  constexpr uint64_t UNIX_EPOCH = 116444736000000000ULL;
  if (t < UNIX_EPOCH) return timespec{};
  const uint64_t u = t - UNIX_EPOCH;
  return timespec{static_cast<time_t>(u / 10000000), static_cast<long>(u % 10000000) * 100};
#else
  (void)path;
  return st.st_mtim;
#endif
}

const std::vector<std::pair<std::string, std::string>>& RegistryFiles(SupervisorState::Listing& l,
                                                                       const std::string& dir) {
  struct stat st {};
  const bool found = ::stat(dir.c_str(), &st) == 0;
  const timespec mtime = found ? ModTime(dir, st) : timespec{};
  // A time that could not be read never lets the kept list stand.
  const bool known = found && (mtime.tv_sec != 0 || mtime.tv_nsec != 0);
  if (known && l.dir == dir && mtime.tv_sec == l.mtime.tv_sec && mtime.tv_nsec == l.mtime.tv_nsec &&
      l.mtime.tv_sec + 1 < l.readAt)
    return l.files;
  l.dir = dir;
  l.mtime = mtime;
  l.readAt = std::time(nullptr);
  l.files = ListRegistryFiles(dir);
  return l.files;
}

// A registry file the launcher may talk to: it names the account its file name names, and a
// port a worker can hold.
std::optional<WorkerRegistryFile> UsableRegistry(const std::string& idFromName, const std::string& path) {
  auto reg = ReadWorkerRegistryFile(path);
  if (!reg || reg->accountId.empty() || reg->accountId != idFromName) return std::nullopt;
  if (reg->controlPort < 1 || reg->controlPort > 65535) return std::nullopt;
  return *reg;
}

// Removes the file only while it still holds what was read, so a worker that has just
// started again for the same account keeps its fresh file.
void RemoveStaleRegistry(const std::string& path, const WorkerRegistryFile& seen) {
  auto now = ReadWorkerRegistryFile(path);
  if (!now || (now->pid == seen.pid && now->controlPort == seen.controlPort && now->startedAt == seen.startedAt))
    ::unlink(path.c_str());
}

// The fields of a status the launcher's window shows at a glance, and how many click points.
Json Glance(const Json& status) {
  Json g = Json::object();
  for (const char* key : {"phase", "running", "inWorld", "activeMode", "queueIndex", "autoclickRunning", "charGold", "stuck"})
    if (auto it = status.find(key); it != status.end()) g[key] = *it;
  auto points = status.find("autoclickPoints");
  g["points"] = points != status.end() && points->is_array() ? points->size() : 0;
  return g;
}

// Threads of a pass at most. A thread alone spends some 20 us per worker of its own (the
// registry check, the loopback send, which does the receiver's work in the sender's thread,
// reading and taking the answer); each thread more costs a wake-up.
const size_t POLL_SHARDS = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 8);
// Workers a thread of a pass serves before another thread is worth its wake-up.
constexpr size_t WORKERS_PER_SHARD = 8;

// UsableRegistry, read again only when the file is not the version `conn` last read.
std::optional<WorkerRegistryFile> CachedRegistry(WorkerConn& conn, const std::string& idFromName,
                                                 const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    conn.reg.reset();
    return std::nullopt;
  }
  const timespec mtime = ModTime(path, st);
  if (conn.reg && st.st_ino == conn.regIno && st.st_size == conn.regSize &&
      mtime.tv_sec == conn.regMtime.tv_sec && mtime.tv_nsec == conn.regMtime.tv_nsec)
    return conn.reg;
  conn.reg = UsableRegistry(idFromName, path);
  conn.regIno = st.st_ino;
  conn.regSize = st.st_size;
  conn.regMtime = mtime;
  return conn.reg;
}

// The call to make for `t`, or false when there is no live worker behind its file.
bool PreparePoll(PollTarget& t) {
  WorkerConn& conn = *t.conn;
  auto reg = CachedRegistry(conn, t.idFromName, t.path);
  if (!reg) return false;
  // A dead process leaves its file behind; its port may by now belong to another program,
  // which must not be handed the worker's token.
  if (!ProcessAlive(reg->pid)) {
    conn.reg.reset();  // whatever replaces the file is read afresh
    RemoveStaleRegistry(t.path, *reg);
    return false;
  }
  t.reg = *reg;
  // A new process for the same account numbers its lines from 1 again.
  t.newProcess = t.lastPid != 0 && t.lastPid != reg->pid;
  t.since = t.newProcess ? 0 : t.lastSeq;
  const int port = static_cast<int>(reg->controlPort);
  // The kept connection serves only the process that answered on it.
  if (conn.pid != reg->pid || conn.port != port) conn.http.Close();
  conn.pid = reg->pid;
  conn.port = port;
  return true;
}

// Reads one worker's answer, or its failure to give one, into `t`.
void ReadAnswer(PollTarget& t, Result<HttpGetAnswer> res) {
  if (!res) {
    t.conn->http.Close();
    t.conn->reg.reset();
    RemoveStaleRegistry(t.path, t.reg);
    return;
  }
  auto doc = ParseJson(res->body);
  if (!doc) return;
  auto status = WorkerStatusFromJson(*doc);
  if (!status) return;
  t.lines = status->recentLogs ? std::move(*status->recentLogs) : std::vector<WorkerLogItem>{};
  status->recentLogs.reset();
  t.stored = WorkerStatusToJson(*status);
  // Compared here with what this connection last heard, so the lock that publishes the answers
  // holds no comparisons.
  Json glance = Glance(t.stored);
  t.changed = glance != t.conn->glance;
  t.conn->glance = std::move(glance);
  t.doc = std::move(*doc);
  t.status = std::move(*status);
  t.answered = true;
}

// Takes the answers of one thread's share into the launcher; true when a status changed.
bool TakeAnswers(LauncherServer& server, LogRelayGuard& guard, std::vector<PollTarget*>& share) {
  const int64_t now = std::time(nullptr);
  for (PollTarget* t : share) {
    if (!t->answered) continue;
    // Only queued here: the history's own thread does the sums and the disk.
    if (server.history) server.history->Record(StatsSampleFromStatus(*t->status, now));
    if (server.notifier) server.notifier->OnWorkerStatus(t->reg.accountId, t->doc);
  }
  bool changed = false;
  {
    // One lock for the share: a lock taken per answer by every thread puts them to sleep in
    // turn, and each wake-up costs more than the answer.
    std::unique_lock lock(server.mu);
    for (PollTarget* t : share) {
      if (!t->answered) continue;
      const std::string& id = t->reg.accountId;
      int64_t top = t->since;
      for (const auto& l : t->lines) top = std::max(top, l.seq);
      t->lastSeq = top;
      t->lastPid = t->reg.pid;
      auto [it, added] = server.workerStatus.try_emplace(id);
      changed = changed || added || t->changed;
      it->second = std::move(t->stored);
    }
  }
  const auto seenAt = LogRelayGuard::Clock::now();
  const std::string nowClock = LocalClockText();
  for (PollTarget* t : share) {
    if (!t->answered) continue;
    // A new window of the account is a new story: what the old one repeated is told now, and
    // its lines are news again.
    if (t->newProcess)
      for (const auto& text : guard.Forget(t->reg.accountId))
        server.store->AppendLogNoFile(t->reg.accountId, t->status->accountName, text);
    for (const auto& l : t->lines) {
      if (l.seq <= t->since) continue;  // already relayed
      // The worker's own file keeps every line; the list the window shows gets a line the
      // account keeps repeating once a minute, with a count of the repeats held back. The
      // worker's own clock: a line relayed late still shows when it happened.
      for (const auto& text : guard.Admit(t->reg.accountId, l.message, LineWrittenAt(seenAt, l.time, nowClock)))
        server.store->AppendLogNoFile(t->reg.accountId, t->status->accountName, text, l.time);
      // The notifier sees every line, as it keeps its own gaps between messages. The first
      // answer of a worker carries its history, which is not news.
      if (server.notifier && t->since > 0) server.notifier->OnLog(t->reg.accountId, t->status->accountName, l.message);
    }
  }
  return changed;
}

// One thread's share of a pass: every call sent at once, the sockets waited on together.
bool PollShare(LauncherServer& server, LogRelayGuard& guard, std::vector<PollTarget*>& share) {
  std::vector<PollTarget*> called;
  std::vector<HttpGetCall> calls;
  for (PollTarget* t : share) {
    if (!PreparePoll(*t)) continue;
    HttpGetCall c;
    c.conn = &t->conn->http;
    c.port = static_cast<int>(t->reg.controlPort);
    c.target = "/status?since=" + std::to_string(t->since);
    if (!t->reg.token.empty()) c.headers.emplace_back(TOKEN_HEADER, t->reg.token);
    calls.push_back(std::move(c));
    called.push_back(t);
  }
  MultiHttpGet(calls, WORKER_CALL_TIMEOUT,
               [&](size_t i, Result<HttpGetAnswer> res) { ReadAnswer(*called[i], std::move(res)); });
  return TakeAnswers(server, guard, called);
}

}  // namespace

std::vector<std::string> WorkerArguments(const std::string& baseDir, const std::string& accountId,
                                         const std::string& startAction, const std::string& startMode) {
  std::vector<std::string> args{"--game-worker", "--account=" + accountId, "--base=" + baseDir};
  if (!startAction.empty()) args.push_back("--start-action=" + startAction);
  if (!startMode.empty()) args.push_back("--start-mode=" + startMode);
  return args;
}

void pollWorkersOnce(LauncherServer& server) {
  auto st = StateFor(server);
  std::lock_guard passLock(st->passMu);
  const auto& files = RegistryFiles(st->listing, JoinPath(server.baseDir, "webview_profiles"));
  const uint64_t passNo = ++st->passes;
  std::vector<PollTarget*> targets;
  targets.reserve(files.size());
  for (const auto& [id, path] : files) {
    auto& conn = st->conns[id];
    if (!conn) {
      conn = std::make_unique<WorkerConn>();
      conn->target.idFromName = id;
      conn->target.path = path;
      conn->target.conn = conn.get();
    }
    PollTarget& t = conn->target;
    t.listedPass = passNo;
    t.answered = t.changed = false;
    t.lines.clear();
    targets.push_back(&t);
  }
  const size_t shards =
      std::min(POLL_SHARDS, (targets.size() + WORKERS_PER_SHARD - 1) / WORKERS_PER_SHARD);
  std::vector<std::vector<PollTarget*>> shares(shards);
  for (size_t i = 0; i < targets.size(); ++i) shares[i % shards].push_back(targets[i]);
  std::vector<char> shareChanged(shards, 0);
  std::vector<std::function<void()>> tasks;
  for (size_t k = 0; k < shards; ++k)
    tasks.push_back([&, k] { shareChanged[k] = PollShare(server, st->relayGuard, shares[k]) ? 1 : 0; });
  st->pool.RunAll(std::move(tasks));
  bool changed = false;
  for (char c : shareChanged) changed = changed || c;
  // A worker no longer seen loses its connection now, so its control server can stop at once.
  // The repeats of its lines still held back are told as it goes.
  std::vector<std::pair<std::string, std::string>> gone;  // account id, name
  for (auto it = st->conns.begin(); it != st->conns.end();) {
    const PollTarget& t = it->second->target;
    if (t.listedPass == passNo && t.answered) {
      ++it;
      continue;
    }
    gone.emplace_back(it->first, t.status ? t.status->accountName : it->first);
    it = st->conns.erase(it);
  }
  for (const auto& [id, name] : gone)
    for (const auto& text : st->relayGuard.Forget(id)) server.store->AppendLogNoFile(id, name, text);
  {
    std::unique_lock lock(server.mu);
    for (auto it = server.workerStatus.begin(); it != server.workerStatus.end();) {
      if (st->conns.count(it->first)) {
        ++it;
        continue;
      }
      it = server.workerStatus.erase(it);
      changed = true;
    }
  }
  if (changed) {
    server.store->Load();
    server.store->Broadcast("workers");
  }
  std::map<std::string, std::function<void(LauncherServer&)>> hooks;
  {
    std::lock_guard lock(g_hookMu);
    hooks = g_afterPass;
  }
  for (const auto& [name, hook] : hooks)
    if (hook) hook(server);
}

SendResult sendToWorker(LauncherServer& server, const std::string& accountId, const WorkerSyncRequest& command) {
  if (!IsValidAccountId(accountId)) return {};
  // The command carries the account record and its passwords: it goes only to a port that a
  // live worker of this account announced.
  auto reg = UsableRegistry(accountId, WorkerRegistryPath(server.baseDir, accountId));
  if (!reg || !ProcessAlive(reg->pid)) return {};
  auto cli = WorkerClient(static_cast<int>(reg->controlPort));
  auto res = cli->Post("/sync", TokenHeaders(*reg), DumpJson(WorkerSyncRequestToJson(command)), "application/json");
  if (!res) return {};
  SendResult out;
  out.accepted = res->status == 200;
  out.pid = reg->pid;
  if (auto body = ParseJson(res->body); body && body->is_object()) {
    out.message = JsonString(*body, "message");
    auto closing = body->find("closing");
    out.closing = !out.accepted && closing != body->end() && closing->is_boolean() && closing->get<bool>();
  }
  return out;
}

std::optional<WorkerAnswer> getFromWorker(LauncherServer& server, const std::string& accountId,
                                          const std::string& target) {
  if (!IsValidAccountId(accountId)) return std::nullopt;
  auto reg = UsableRegistry(accountId, WorkerRegistryPath(server.baseDir, accountId));
  if (!reg || !ProcessAlive(reg->pid)) return std::nullopt;
  auto cli = WorkerClient(static_cast<int>(reg->controlPort));
  auto res = cli->Get(target, TokenHeaders(*reg));
  if (!res) return std::nullopt;
  return WorkerAnswer{res->status, res->get_header_value("Content-Type"), std::move(res->body)};
}

bool WaitForClosingWorker(int64_t pid) {
  const auto until = std::chrono::steady_clock::now() + WORKER_CLOSE_WAIT;
  while (ProcessAlive(pid)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

Result<void> spawnWorkerProcess(LauncherServer& server, const std::string& accountId,
                                const std::string& startAction, const std::string& startMode) {
  const std::string opened = LocalDateTimeText();
  if (!server.store->UpdateAccount(accountId, [&](AccountConfig& a) { a.lastOpenedAt = opened; }))
    return Fail("không tìm thấy tài khoản " + accountId);
  server.store->Broadcast("accounts");
  auto pid = SpawnProcess(server.exePath, WorkerArguments(server.baseDir, accountId, startAction, startMode),
                          server.baseDir);
  if (!pid) return Fail(pid.error().message);
  return Ok();
}

void RequestPollPass(LauncherServer& server) {
  auto st = StateFor(server);
  {
    std::lock_guard lock(st->kickMu);
    st->kick = true;
  }
  st->kickCv.notify_all();
}

void RequestPollPassIn(LauncherServer& server, std::chrono::milliseconds delay) {
  auto st = StateFor(server);
  const auto at = std::chrono::steady_clock::now() + std::max(delay, std::chrono::milliseconds::zero());
  {
    std::lock_guard lock(st->kickMu);
    if (st->kickAt && *st->kickAt <= at) return;
    st->kickAt = at;
  }
  // A waiting loop picks the earlier time up.
  st->kickCv.notify_all();
}

bool WaitForPollRequest(LauncherServer& server, std::chrono::milliseconds period) {
  using std::chrono::steady_clock;
  auto st = StateFor(server);
  std::unique_lock lock(st->kickMu);
  const auto until = steady_clock::now() + period;
  auto due = [&] { return st->kick || (st->kickAt && steady_clock::now() >= *st->kickAt); };
  while (!due()) {
    const auto wakeAt = st->kickAt ? std::min(until, *st->kickAt) : until;
    if (st->kickCv.wait_until(lock, wakeAt) == std::cv_status::timeout && wakeAt == until) break;
  }
  const bool kicked = due();
  if (st->kickAt && steady_clock::now() >= *st->kickAt) st->kickAt.reset();
  st->kick = false;
  return kicked;
}

void SetAfterPollPass(const std::string& name, std::function<void(LauncherServer&)> hook) {
  std::lock_guard lock(g_hookMu);
  g_afterPass[name] = std::move(hook);
}

}  // namespace vesk
