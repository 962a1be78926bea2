#include "launcher/supervisor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

#include <httplib.h>

#include "core/file_util.h"
#include "core/http_guard.h"
#include "core/local_time.h"
#include "core/task_pool.h"
#include "launcher/stats_history.h"
#include "launcher/notifier.h"
#include "platform/process.h"

namespace vesk {

// A connection to one worker kept from pass to pass while the same process answers on the
// same port: a pass then pays no connect and accept per worker.
struct WorkerConn {
  int64_t pid = 0;
  int port = 0;
  std::unique_ptr<httplib::Client> cli;
  // The registry file as last read, with what identifies that version of it: workers write
  // it whole through a rename, so a new version has a new inode, and a pass that finds the
  // same one need not read and parse it again.
  std::optional<WorkerRegistryFile> reg;
  ino_t regIno = 0;
  off_t regSize = 0;
  timespec regMtime{};
};

// Per-launcher supervision state that the launcher object does not carry.
struct SupervisorState {
  std::mutex passMu;  // one pass at a time
  std::mutex kickMu;
  std::condition_variable kickCv;
  bool kick = false;
  // The earliest time someone wants the next pass to run by; guarded by `kickMu`.
  std::optional<std::chrono::steady_clock::time_point> kickAt;
  // Account id -> pid of the registry file last polled; guarded by the server's `mu`.
  std::map<std::string, int64_t> polledPid;
  // Account id -> the kept connection of its worker; touched only by a pass (under `passMu`),
  // each task its own entry.
  std::map<std::string, std::unique_ptr<WorkerConn>> conns;
  // One thread per registry file, kept between passes; last, so its threads end before the
  // state they use goes.
  TaskPool pool;
};

namespace {

std::mutex g_hookMu;
std::function<void(LauncherServer&)> g_afterPass;

std::shared_ptr<SupervisorState> StateFor(LauncherServer& server) {
  std::lock_guard lock(server.supervisionMu);
  if (!server.supervision) server.supervision = std::make_shared<SupervisorState>();
  return server.supervision;
}

enum class KeepAlive { No, Yes };

std::unique_ptr<httplib::Client> WorkerClient(int port, KeepAlive keep = KeepAlive::No) {
  auto cli = std::make_unique<httplib::Client>("127.0.0.1", port);
  auto secs = std::chrono::duration_cast<std::chrono::microseconds>(WORKER_CALL_TIMEOUT).count();
  cli->set_connection_timeout(secs / 1000000, secs % 1000000);
  cli->set_read_timeout(secs / 1000000, secs % 1000000);
  cli->set_write_timeout(secs / 1000000, secs % 1000000);
  // Commands use a connection each: a kept one holds a thread of the worker's control server.
  // Only the poll pass keeps its one connection per worker, and drops it once the worker's
  // registry file is gone, so a closing worker is not held up by it.
  cli->set_keep_alive(keep == KeepAlive::Yes);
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

size_t PointCount(const Json& status) {
  auto it = status.find("autoclickPoints");
  return it != status.end() && it->is_array() ? it->size() : 0;
}

bool StatusChanged(const Json& old, const Json& now) {
  for (const char* key : {"phase", "running", "inWorld", "activeMode", "queueIndex", "autoclickRunning", "charGold", "stuck"}) {
    auto a = old.find(key), b = now.find(key);
    bool ha = a != old.end(), hb = now.end() != b;
    if (ha != hb || (ha && *a != *b)) return true;
  }
  return PointCount(old) != PointCount(now);
}

// Status calls a pass has in flight at once.
const size_t POLL_PARALLEL = std::max<size_t>(8, 2 * std::thread::hardware_concurrency());

struct PassState {
  std::mutex mu;
  std::set<std::string> seen;
  bool changed = false;
};

// UsableRegistry, read again only when the file is not the version `conn` last read.
std::optional<WorkerRegistryFile> CachedRegistry(WorkerConn& conn, const std::string& idFromName,
                                                 const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    conn.reg.reset();
    return std::nullopt;
  }
  if (conn.reg && st.st_ino == conn.regIno && st.st_size == conn.regSize &&
      st.st_mtim.tv_sec == conn.regMtime.tv_sec && st.st_mtim.tv_nsec == conn.regMtime.tv_nsec)
    return conn.reg;
  conn.reg = UsableRegistry(idFromName, path);
  conn.regIno = st.st_ino;
  conn.regSize = st.st_size;
  conn.regMtime = st.st_mtim;
  return conn.reg;
}

void PollOne(LauncherServer& server, SupervisorState& st, const std::string& idFromName, const std::string& path,
             WorkerConn& conn, PassState& pass) {
  auto reg = CachedRegistry(conn, idFromName, path);
  if (!reg) return;
  const std::string& id = reg->accountId;
  // A dead process leaves its file behind; its port may by now belong to another program,
  // which must not be handed the worker's token.
  if (!ProcessAlive(reg->pid)) {
    conn.reg.reset();  // whatever replaces the file is read afresh
    RemoveStaleRegistry(path, *reg);
    return;
  }
  int64_t since = 0;
  {
    std::shared_lock lock(server.mu);
    auto it = server.workerLastSeq.find(id);
    if (it != server.workerLastSeq.end()) since = it->second;
    // A new process for the same account numbers its lines from 1 again.
    auto old = st.polledPid.find(id);
    if (old != st.polledPid.end() && old->second != reg->pid) since = 0;
  }
  const int port = static_cast<int>(reg->controlPort);
  const std::string target = "/status?since=" + std::to_string(since);
  const bool reuse = conn.cli && conn.pid == reg->pid && conn.port == port;
  if (!reuse) {
    conn.cli = WorkerClient(port, KeepAlive::Yes);
    conn.pid = reg->pid;
    conn.port = port;
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto res = conn.cli->Get(target.c_str(), TokenHeaders(*reg));
  // A kept connection the worker closed a moment ago fails at once; a worker that does not
  // answer fails only at the time-out. Only the first earns one try on a new connection.
  if (!res && reuse && std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(200)) {
    conn.cli = WorkerClient(port, KeepAlive::Yes);
    res = conn.cli->Get(target.c_str(), TokenHeaders(*reg));
  }
  if (!res) {
    conn.cli.reset();
    conn.reg.reset();
    RemoveStaleRegistry(path, *reg);
    return;
  }
  auto doc = ParseJson(res->body);
  if (!doc) return;
  auto status = WorkerStatusFromJson(*doc);
  if (!status) return;
  // Only queued here: the history's own thread does the sums and the disk.
  if (server.history) server.history->Record(StatsSampleFromStatus(*status, std::time(nullptr)));
  if (server.notifier) server.notifier->OnWorkerStatus(id, *doc);
  {
    std::lock_guard lock(pass.mu);
    pass.seen.insert(id);
  }
  std::vector<WorkerLogItem> lines = status->recentLogs ? std::move(*status->recentLogs) : std::vector<WorkerLogItem>{};
  status->recentLogs.reset();
  Json stored = WorkerStatusToJson(*status);
  bool changed = false;
  {
    std::unique_lock lock(server.mu);
    server.workerPorts[id] = static_cast<int>(reg->controlPort);
    st.polledPid[id] = reg->pid;
    int64_t top = since;
    for (const auto& l : lines) top = std::max(top, l.seq);
    server.workerLastSeq[id] = top;
    auto it = server.workerStatus.find(id);
    changed = it == server.workerStatus.end() || StatusChanged(it->second, stored);
    server.workerStatus[id] = std::move(stored);
  }
  if (changed) {
    std::lock_guard lock(pass.mu);
    pass.changed = true;
  }
  for (const auto& l : lines) {
    if (l.seq <= since) continue;  // already relayed
    // The worker's own clock: a line relayed late still shows when it happened.
    server.store->AppendLogNoFile(id, status->accountName, l.message, l.time);
    // The first answer of a worker carries its history, which is not news.
    if (server.notifier && since > 0) server.notifier->OnLog(id, status->accountName, l.message);
  }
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
  PassState pass;
  auto files = ListRegistryFiles(JoinPath(server.baseDir, "webview_profiles"));
  struct Job {
    std::string id, path;
    WorkerConn* conn;
  };
  std::vector<Job> jobs;
  jobs.reserve(files.size());
  for (const auto& [id, path] : files) {
    auto& conn = st->conns[id];
    if (!conn) conn = std::make_unique<WorkerConn>();
    jobs.push_back({id, path, conn.get()});
  }
  // At most POLL_PARALLEL calls at once, each task taking the next worker: more threads than
  // that only wait on one another.
  std::atomic<size_t> next{0};
  std::vector<std::function<void()>> tasks(std::min(jobs.size(), POLL_PARALLEL), [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) PollOne(server, *st, jobs[i].id, jobs[i].path, *jobs[i].conn, pass);
  });
  st->pool.RunAll(std::move(tasks));
  // A worker no longer seen loses its connection now, so its control server can stop at once.
  for (auto it = st->conns.begin(); it != st->conns.end();)
    it = pass.seen.count(it->first) ? std::next(it) : st->conns.erase(it);
  {
    std::unique_lock lock(server.mu);
    for (auto it = server.workerStatus.begin(); it != server.workerStatus.end();) {
      if (pass.seen.count(it->first)) {
        ++it;
        continue;
      }
      server.workerPorts.erase(it->first);
      server.workerLastSeq.erase(it->first);
      st->polledPid.erase(it->first);
      it = server.workerStatus.erase(it);
      pass.changed = true;
    }
    // Ports and sequence numbers never outlive the status they came with.
    for (auto it = server.workerPorts.begin(); it != server.workerPorts.end();)
      it = server.workerStatus.count(it->first) ? std::next(it) : server.workerPorts.erase(it);
    for (auto it = server.workerLastSeq.begin(); it != server.workerLastSeq.end();)
      it = server.workerStatus.count(it->first) ? std::next(it) : server.workerLastSeq.erase(it);
  }
  if (pass.changed) {
    server.store->Load();
    server.store->Broadcast("workers");
  }
  std::function<void(LauncherServer&)> hook;
  {
    std::lock_guard lock(g_hookMu);
    hook = g_afterPass;
  }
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

void SetAfterPollPass(std::function<void(LauncherServer&)> hook) {
  std::lock_guard lock(g_hookMu);
  g_afterPass = std::move(hook);
}

}  // namespace vesk
