// The state document, the event stream, clearing the log list and opening folders.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/file_util.h"
#include "core/http_json.h"
#include "launcher/api_common.h"
#include "launcher/api_routes.h"
#include "launcher/notify_settings.h"
#include "launcher/schedule_ticker.h"
#include "launcher/supervisor.h"
#include "platform/open_folder.h"
#include "platform/socket_watch.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr size_t STATE_LOG_COUNT = 250;
// How often a quiet stream looks whether its client is still there.
constexpr auto STREAM_IDLE_CHECK = 250ms;

// Null while every change is on disk; otherwise why the last save failed.
Json UnsavedChangeJson(const ConfigStore& store) {
  auto error = store.UnsavedChange();
  return error ? Json{{"error", *error}} : Json(nullptr);
}

// A JSON object written as text one member at a time, each member dumped as it is built: the
// same text a whole tree dumps at once, without the tree of the whole answer being put together,
// copied and freed for every request.
class ObjectText {
 public:
  ObjectText() : out_("{") {}
  // A member whose value is JSON text already.
  void Raw(std::string_view key, std::string_view valueText) {
    if (out_.size() > 1) out_ += ',';
    out_ += DumpJson(Json(key));
    out_ += ':';
    out_ += valueText;
  }
  void Member(std::string_view key, const Json& value) { Raw(key, DumpJson(value)); }
  std::string Close() && {
    out_ += '}';
    return std::move(out_);
  }

 private:
  std::string out_;
};

// A JSON array of `items`, each turned into JSON and dumped in turn.
template <typename Items, typename ToJson>
std::string ArrayText(const Items& items, ToJson toJson) {
  std::string out = "[";
  for (const auto& item : items) {
    if (out.size() > 1) out += ',';
    out += DumpJson(toJson(item));
  }
  out += ']';
  return out;
}

void HandleGetState(LauncherServer& s, const httplib::Request&, httplib::Response& res) {
  // The worker table is dumped under its lock rather than copied out of it: one pass over it
  // instead of a copy, a dump and a free.
  ObjectText workers;
  {
    std::shared_lock lock(s.mu);
    for (const auto& [id, status] : s.workerStatus) workers.Member(id, status);
  }
  const std::string accounts = ArrayText(s.store->SortedAccounts(), MaskedAccountJson);
  const std::string logs = ArrayText(s.store->RecentLogs(STATE_LOG_COUNT), LogEntryToJson);
  // The game-server presets travel with the state so the page never carries its own copy.
  Json presets = Json::array();
  for (const auto& p : GameServerPresets()) presets.push_back(Json{{"label", p.label}, {"url", p.url}});
  ObjectText doc;
  doc.Member("version", "Vesk VIP");
  doc.Member("botVersion", 211);
  doc.Raw("accounts", accounts);
  doc.Raw("workers", std::move(workers).Close());
  doc.Raw("logs", logs);
  doc.Member("batch", BatchSnapshotJson(s));
  doc.Member("notify", NotifyStateJson(s.notifier.get()));
  doc.Member("schedule", ScheduleStateJson(*s.store, ReadScheduleClock().wall));
  doc.Member("serverPresets", presets);
  doc.Member("unsavedChange", UnsavedChangeJson(*s.store));
  doc.Member("baseDir", s.baseDir);
  res.status = 200;
  res.set_content(std::move(doc).Close() + "\n", "application/json; charset=utf-8");
}

// Drops the change a failed save left in memory; the open windows get their records as the file
// holds them again.
void HandleDiscardUnsaved(LauncherServer& s, const httplib::Request&, httplib::Response& res) {
  std::map<std::string, Json> before;
  for (const auto& a : s.store->SortedAccounts()) before[a.id] = AccountToJson(a);
  if (auto r = s.store->DiscardUnsaved(); !r) {
    WriteJson(res, Json{{"ok", false}, {"error", r.error().message}});
    return;
  }
  for (const auto& a : s.store->SortedAccounts()) {
    auto it = before.find(a.id);
    if (it != before.end() && it->second == AccountToJson(a)) continue;
    WorkerSyncRequest cmd;
    cmd.account = a;
    (void)sendToWorker(s, a.id, cmd);
  }
  WriteJson(res, Json{{"ok", true}, {"unsavedChange", UnsavedChangeJson(*s.store)}});
}

void HandleSSE(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Connection", "keep-alive");
  auto store = s.store;
  const int localPort = req.local_port, remotePort = req.remote_port;
  const std::string remoteAddr = req.remote_addr;
  res.set_chunked_content_provider("text/event-stream", [store, localPort, remotePort, remoteAddr](
                                                            size_t, httplib::DataSink& sink) {
    auto queue = store->Subscribe();
    const int fd = FindConnectedSocket(localPort, remoteAddr, remotePort);
    auto send = [&sink](const std::string& text) {
      const std::string frame = "data: " + text + "\n\n";
      return sink.write(frame.data(), frame.size());
    };
    bool clientGone = !send(R"({"type":"connected"})");
    while (!clientGone) {
      auto msg = queue->Pop(STREAM_IDLE_CHECK);
      if (msg) {
        clientGone = !send(*msg);
      } else if (queue->Closed()) {
        break;
      } else if (fd >= 0) {
        clientGone = PeerClosed(fd);
      } else {
        // No socket to watch (Windows): a comment, which event streams skip, finds a gone peer.
        clientGone = !sink.write(":\n\n", 3);
      }
    }
    store->Unsubscribe(queue);
    if (clientGone) return false;
    sink.done();
    return true;
  });
}

void HandleLogsClear(LauncherServer& s, const httplib::Request&, httplib::Response& res) {
  s.store->ClearLogs();
  WriteJson(res, Json{{"ok", true}});
}

void HandleOpenFolder(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  std::string sub;
  if (auto body = ParseJson(req.body); body && body->is_object()) sub = JsonString(*body, "sub");
  // Only these two folders can be opened, whatever the body names.
  std::string folder = s.baseDir;
  if (sub == "exports") {
    folder = JoinPath(s.baseDir, "exports");
    (void)MakeDirs(folder);
  }
  // The folder's path goes back either way, so the page can show where it is when no file
  // manager opens it.
  if (auto opened = OpenFolderInFileManager(folder); !opened) {
    WriteJson(res, Json{{"ok", false}, {"error", opened.error().message}, {"path", folder}});
    return;
  }
  WriteJson(res, Json{{"ok", true}, {"path", folder}});
}

}  // namespace

void RegisterStateRoutes(LauncherServer& s, httplib::Server& http) {
  ApiRoute(s, http, "/api/state", HandleGetState);
  ApiRoute(s, http, "/api/events", HandleSSE);
  ApiRoute(s, http, "/api/logs/clear", HandleLogsClear);
  ApiRoute(s, http, "/api/open_folder", HandleOpenFolder);
  ApiRoute(s, http, "/api/store/discard_unsaved", HandleDiscardUnsaved);
}

}  // namespace vesk
