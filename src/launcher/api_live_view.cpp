// The live view route: the latest picture of an account's game window, fetched from its worker
// for each ask and never kept here.
#include "launcher/api_common.h"
#include "launcher/api_routes.h"
#include "launcher/supervisor.h"

namespace vesk {
namespace {

const char* const NOT_OPEN = "Cửa sổ game của tài khoản này chưa mở.";

// GET "/api/worker/view?accountId=<id>&size=card|large": image/jpeg.
void HandleWorkerView(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  const std::string id = req.get_param_value("accountId");
  if (!CheckAccountId(id, res)) return;
  const std::string size = req.get_param_value("size");
  if (size != "card" && size != "large") return WritePlainText(res, 400, "size: card hoặc large");
  auto answer = getFromWorker(s, id, "/view?size=" + size);
  if (!answer) return WritePlainText(res, 404, NOT_OPEN);
  if (answer->status != 200 || answer->contentType != "image/jpeg") {
    // The worker's own words (no window yet, the page is loading) reach the interface as they are.
    return WritePlainText(res, answer->status == 200 ? 502 : answer->status, answer->body);
  }
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(answer->body), "image/jpeg");
}

}  // namespace

void RegisterLiveViewRoutes(LauncherServer& s, httplib::Server& http) {
  ApiRoute(s, http, "/api/worker/view", HandleWorkerView);
}

}  // namespace vesk
