// The worker routes: open an account's game window and send it a command.
#include <algorithm>
#include <cctype>
#include <thread>

#include "core/http_json.h"
#include "launcher/api_common.h"
#include "launcher/api_routes.h"
#include "launcher/supervisor.h"

namespace vesk {
namespace {

const char* const STILL_CLOSING = "Cửa sổ game cũ của tài khoản này vẫn đang đóng, hãy thử lại sau giây lát.";
const char* const NOT_OPEN = "Cửa sổ game của tài khoản này chưa mở. Hãy bấm 'Vào game' trước.";
const char* const SLOT_ONLY_STOP = "Luồng xoay vòng chỉ nhận lệnh dừng, hiện hoặc đóng cửa sổ từ đây.";

// A batch slot window has no account record: the batch gives it its alts. From the worker routes
// it takes only what cannot disturb that: stop, show or close. It is never started from here.
bool IsBatchSlotWindow(const std::string& id) {
  // The bare prefix is not a slot and neither is a suffix with other characters: "batch_slot_3"
  // matches, "batch_slot_" and "batch_slot_3a" do not. The cast to unsigned char matters because
  // isdigit is undefined for negative char values, which UTF-8 bytes in an id can produce.
  static const std::string prefix = "batch_slot_";
  if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(),
                     [](unsigned char c) { return std::isdigit(c); });
}

bool SlotTakes(const std::string& action) {
  return action == "stop_all" || action == "stop_single" || action == "focus_window" || action == "close_window" ||
         action == "stop_autoclick";
}

// Serves a slot window for both routes. The action is checked before anything is sent, so a
// refused command never reaches the window, and a window that does not accept it gets the "not
// open" answer instead of being started.
void HandleSlotAction(LauncherServer& s, const std::string& id, const std::string& action, const std::string& mode,
                      httplib::Response& res) {
  if (!SlotTakes(action)) return WriteJson(res, Json{{"ok", false}, {"error", SLOT_ONLY_STOP}});
  WorkerSyncRequest cmd;
  cmd.action = action;
  cmd.mode = mode;
  auto sent = sendToWorker(s, id, cmd);
  if (!sent.accepted) return WriteJson(res, Json{{"ok", false}, {"error", NOT_OPEN}});
  RequestPollPass(s);
  WriteJson(res, Json{{"ok", true}, {"message", sent.message}});
}

// Opens an account's window, or brings it forward if it is already open. The focus command doubles
// as the test for a running worker: accepted means open, closing means wait for the old process,
// and anything else leads on to a new process.
void HandleWorkerLaunch(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {"accountId", "startAction", "startMode"});
  if (!body) return;
  const std::string id = JsonString(*body, "accountId");
  const std::string startAction = JsonString(*body, "startAction");
  const std::string startMode = JsonString(*body, "startMode");
  if (!CheckAccountId(id, res)) return;
  auto account = s.store->GetAccount(id);
  // The account lookup comes first, so the slot rules apply only to an id without a record. For a
  // slot, launching means no more than focusing, and the start action and mode are dropped.
  if (!account && IsBatchSlotWindow(id)) return HandleSlotAction(s, id, "focus_window", "", res);
  if (!account) return WritePlainText(res, 404, "tài khoản không tồn tại");
  WorkerSyncRequest focus;
  focus.action = "focus_window";
  focus.account = *account;
  auto focused = sendToWorker(s, id, focus);
  // A window on its way out is not open: once its process is gone, a fresh one starts.
  if (focused.closing && !WaitForClosingWorker(focused.pid))
    return WriteJson(res, Json{{"ok", false}, {"error", STILL_CLOSING}});
  if (focused.accepted) {
    // The focus command carries no start action, so for an open window the action follows as a
    // command of its own. A new window gets it through the spawn call below instead.
    if (!startAction.empty()) {
      WorkerSyncRequest start;
      start.action = startAction;
      start.mode = startMode;
      start.account = *account;
      (void)sendToWorker(s, id, start);
    }
    return WriteJson(res, Json{{"ok", true}, {"alreadyOpen", true}});
  }
  if (auto started = spawnWorkerProcess(s, id, startAction, startMode); !started)
    return WriteJson(res, Json{{"ok", false}, {"error", started.error().message}});
  s.store->AppendLog(id, account->name, "🚀 Đang khởi chạy cửa sổ game riêng cho " + account->name + "...");
  WriteJson(res, Json{{"ok", true}, {"spawned", true}});
}

// Sends one command to an account's window. When no worker accepts it, only the two run actions go
// on to open a window; others, such as a stop, are answered with "not open".
void HandleWorkerAction(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {"accountId", "action", "mode", "url", "goldPassword"});
  if (!body) return;
  const std::string id = JsonString(*body, "accountId");
  if (!CheckAccountId(id, res)) return;
  auto account = s.store->GetAccount(id);
  if (!account && IsBatchSlotWindow(id))
    return HandleSlotAction(s, id, JsonString(*body, "action"), JsonString(*body, "mode"), res);
  if (!account) return WritePlainText(res, 404, "tài khoản không tồn tại");
  WorkerSyncRequest cmd;
  cmd.action = JsonString(*body, "action");
  cmd.mode = JsonString(*body, "mode");
  cmd.url = JsonString(*body, "url");
  cmd.goldPassword = JsonString(*body, "goldPassword");
  // The interface holds only the mask of a stored password; the worker already has the real one.
  if (cmd.goldPassword == PASSWORD_MASK) cmd.goldPassword.clear();
  cmd.account = *account;
  auto sent = sendToWorker(s, id, cmd);
  if (sent.accepted) {
    RequestPollPass(s);
    return WriteJson(res, Json{{"ok", true}, {"message", sent.message}});
  }
  // Only a run action waits for a closing window, since only it needs a fresh process afterwards.
  // A stop sent to a closing window that does not accept it gets its answer at once.
  if (cmd.action == "start_queue" || cmd.action == "run_single") {
    if (sent.closing && !WaitForClosingWorker(sent.pid))
      return WriteJson(res, Json{{"ok", false}, {"error", STILL_CLOSING}});
    // The new process is given the action and mode alone; the url and gold password of this
    // request are not passed on to it.
    if (auto started = spawnWorkerProcess(s, id, cmd.action, cmd.mode); !started)
      return WriteJson(res, Json{{"ok", false}, {"error", started.error().message}});
    s.store->AppendLog(id, account->name,
                       "▶ Tài khoản chưa mở game -> Tự động mở cửa sổ game và nhận lệnh chạy ngay khi vào thế giới!");
    return WriteJson(res, Json{{"ok", true}, {"spawned", true}});
  }
  WriteJson(res, Json{{"ok", false}, {"error", NOT_OPEN}});
}

}  // namespace

void RegisterWorkerRoutes(LauncherServer& s, httplib::Server& http) {
  ApiRoute(s, http, "/api/worker/launch", HandleWorkerLaunch);
  ApiRoute(s, http, "/api/worker/action", HandleWorkerAction);
}

}  // namespace vesk
