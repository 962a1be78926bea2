// The launcher's API routes over real loopback HTTP on an in-process launcher: request rules,
// accounts, state, the event stream and folders.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "launcher/api_common.h"
#include "launcher/api_fixture.h"
#include "launcher/supervisor.h"
#include "platform/secret_box.h"

namespace vesk {
namespace {

using namespace vesk::testing;

// A raw loopback connection, for clients that misbehave as no HTTP library would.
int ConnectLoopback(int port, int receiveBuffer = 0) {
#ifdef _WIN32
  int fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
  if (receiveBuffer > 0)
    ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                 sizeof receiveBuffer);
#else
  // Close-on-exec keeps child processes started meanwhile from inheriting the socket, which would
  // hold the connection open after the test closes its end.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connecting, so the small window is in force from the first byte the server sends.
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  return fd;
}

// One send call, which may take less than the whole text; callers compare the count with the
// length they meant to send.
long SendAll(int fd, const std::string& data) {
#ifdef _WIN32
  return ::send(static_cast<SOCKET>(fd), data.data(), static_cast<int>(data.size()), 0);
#else
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed would end the whole test
  // process with SIGPIPE instead of returning an error.
  return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
#endif
}

// What the peer sends until it stops for a second, or for ten seconds at most (an event stream
// with no socket to watch sends a comment now and then, so it never stops on its own).
std::string ReceiveForASecond(int fd) {
  std::string got;
  char buf[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
#ifdef _WIN32
  // Windows takes this timeout as a count of milliseconds, where the other branch needs a timeval.
  DWORD ms = 1000;
  ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  for (int n; std::chrono::steady_clock::now() < deadline && (n = ::recv(static_cast<SOCKET>(fd), buf, sizeof buf, 0)) > 0;)
    got.append(buf, n);
#else
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // A timeout gives -1 and a closed connection 0, and both end the loop. The deadline is looked at
  // before each read, so a read begun just before it can add up to one more second.
  for (ssize_t n; std::chrono::steady_clock::now() < deadline && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    got.append(buf, n);
#endif
  return got;
}

void CloseSocket(int fd) {
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(fd));
#else
  ::close(fd);
#endif
}

// Fields other than id and name keep the defaults of AccountConfig, and the tests set just those
// they check.
AccountConfig Account(const std::string& id, const std::string& name) {
  AccountConfig a;
  a.id = id;
  a.name = name;
  return a;
}

TEST(ApiRequests, MalformedBodiesAre400WithTheReason) {
  InProcessLauncher l(false);
  struct Case {
    const char* name;
    const char* path;
    const char* body;
    // A part of the plain-text answer that must appear. An empty one is found in any text, so
    // those cases ask only for a body that is not empty.
    const char* reasonPart;
  };
  const Case cases[] = {
      {"save: not JSON", "/api/account/save", "{", ""},
      {"save: wrong type", "/api/account/save", R"({"name":5})", "name"},
      {"save: invalid id", "/api/account/save", R"({"id":"../x"})", "mã tài khoản không hợp lệ"},
      {"delete: array body", "/api/account/delete", "[]", "object"},
      {"delete: id number", "/api/account/delete", R"({"id":1})", "id"},
      {"copy: target number", "/api/account/copy", R"({"sourceId":"1","targetId":2})", "targetId"},
      {"copy: invalid source", "/api/account/copy", R"({"sourceId":"a/b"})", "mã tài khoản không hợp lệ"},
      {"import: code object", "/api/account/import_share", R"({"code":{}})", "code"},
      {"launch: empty body", "/api/worker/launch", "", ""},
      {"action: mode list", "/api/worker/action", R"({"accountId":"1","mode":[]})", "mode"},
      {"action: invalid id", "/api/worker/action", R"({"accountId":"1 2"})", "mã tài khoản không hợp lệ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = l.Post(c.path, c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_NE(res->get_header_value("Content-Type").find("text/plain"), std::string::npos);
    EXPECT_FALSE(res->body.empty());
    EXPECT_NE(res->body.find(c.reasonPart), std::string::npos) << res->body;
  }
  // Nothing was stored by any of them.
  EXPECT_EQ(l.s.store->SortedAccounts().size(), 1u);
}

// The routes go by path, not by method: a PUT deletes and a GET without a body clears the logs.
// The unknown key "extra" is ignored. The delete answers false because account 1 is the last one
// left.
TEST(ApiRequests, AnyMethodUnknownKeysAndTheAnswerForm) {
  InProcessLauncher l(false);
  httplib::Client cli("127.0.0.1", l.s.port);
  httplib::Headers h{{TOKEN_HEADER, l.s.token}};
  auto put = cli.Put("/api/account/delete", h, R"({"id":"1","extra":[1,2]})", "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200);
  EXPECT_EQ(put->get_header_value("Content-Type"), "application/json; charset=utf-8");
  // The whole body is compared, so the compact form and the closing line feed are part of what the
  // API promises.
  EXPECT_EQ(put->body, "{\"ok\":false}\n");
  auto get = cli.Get("/api/logs/clear", h);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "{\"ok\":true}\n");
}

TEST(ApiRequests, GuardAndBodyCap) {
  InProcessLauncher l(false);
  httplib::Client cli("127.0.0.1", l.s.port);
  struct Case {
    const char* name;
    httplib::Headers headers;
    std::string body;
    int want;
  };
  // The cookie counts when Sec-Fetch-Site is absent, same-origin or none, and is refused for
  // same-site and cross-site. The token header is accepted whatever that value is, since a browser
  // adds cookies by itself but never a custom header. The last body is one byte over the cap and
  // gives 413 even with a good token.
  const Case cases[] = {
      {"no token", {}, "{}", 403},
      {"wrong token", {{TOKEN_HEADER, "0"}}, "{}", 403},
      {"foreign Host", {{TOKEN_HEADER, l.s.token}, {"Host", "evil.example:" + std::to_string(l.s.port)}}, "{}", 403},
      {"token by cookie", {{"Cookie", std::string(TOKEN_COOKIE) + "=" + l.s.token}}, "{}", 200},
      {"cookie from the launcher's own page",
       {{"Cookie", std::string(TOKEN_COOKIE) + "=" + l.s.token}, {"Sec-Fetch-Site", "same-origin"}}, "{}", 200},
      {"cookie on an address typed by the user",
       {{"Cookie", std::string(TOKEN_COOKIE) + "=" + l.s.token}, {"Sec-Fetch-Site", "none"}}, "{}", 200},
      {"cookie sent by a page of another local port",
       {{"Cookie", std::string(TOKEN_COOKIE) + "=" + l.s.token}, {"Sec-Fetch-Site", "same-site"}}, "{}", 403},
      {"cookie sent by a foreign site",
       {{"Cookie", std::string(TOKEN_COOKIE) + "=" + l.s.token}, {"Sec-Fetch-Site", "cross-site"}}, "{}", 403},
      {"header token from another page", {{TOKEN_HEADER, l.s.token}, {"Sec-Fetch-Site", "cross-site"}}, "{}", 200},
      {"body over 1 MiB", {{TOKEN_HEADER, l.s.token}}, std::string(MAX_API_BODY + 1, ' '), 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs against a plain route, the event stream and a route that writes, so the guard
    // has to stand in front of all three. An accepted event stream would not end, and the call
    // would not return.
    for (const char* path : {"/api/state", "/api/events", "/api/account/save"}) {
      if (c.want == 200 && std::string(path) == "/api/events") continue;  // stays open
      SCOPED_TRACE(path);
      auto res = cli.Post(path, c.headers, c.body, "application/json");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.want);
    }
  }
}

// A plain link or image on a page of another local port carries the cookie but no Origin: it
// must not clear the user's log list.
TEST(ApiRequests, ACrossSiteGetWithTheCookieChangesNothing) {
  InProcessLauncher l(false);
  l.s.store->AppendLog("1", "A", "xin chào");
  httplib::Client cli("127.0.0.1", l.s.port);
  auto res = cli.Get("/api/logs/clear", {{"Cookie", std::string(TOKEN_COOKIE) + "=" + l.s.token},
                                         {"Sec-Fetch-Site", "same-site"},
                                         {"Sec-Fetch-Mode", "no-cors"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  // The status alone would not show that the route was never run; the log line put in beforehand
  // must still be there.
  EXPECT_EQ(l.s.store->GetLogs(0, "").size(), 1u);
}

// Sockets that never finish their request line must not take the threads requests run on.
TEST(ApiRequests, HalfOpenConnectionsDoNotFreezeTheApi) {
  InProcessLauncher l(false);
  std::vector<int> fds;
  // Each of these sockets sends the first 12 bytes of a request and then falls silent, leaving the
  // server waiting for the rest of the line.
  for (int i = 0; i < 150; ++i) {
    int fd = ConnectLoopback(l.s.port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(SendAll(fd, "GET /api/sta"), 12);
    fds.push_back(fd);
  }
  httplib::Client cli("127.0.0.1", l.s.port);
  cli.set_read_timeout(3, 0);
  auto res = cli.Get("/api/state", httplib::Headers{{TOKEN_HEADER, l.s.token}});
  // Closed before the assertions, since a fatal one returns from the test at once and would leave
  // the 150 sockets open.
  for (int fd : fds) CloseSocket(fd);
  ASSERT_TRUE(res) << "the state waited behind half-open connections";
  EXPECT_EQ(res->status, 200);
}

TEST(ApiAccounts, SaveStoresDefaultsAndNeverShowsThePassword) {
  InProcessLauncher l(false);
  // No id is sent, so the save makes a new account and the answer tells its id. The empty address
  // is replaced by the default one before it is stored.
  Json saved = l.PostJson("/api/account/save", {{"name", "Mới"}, {"gameUrl", ""}, {"goldPassword", "mật-khẩu"}});
  ASSERT_EQ(saved["ok"], true);
  const std::string id = saved["account"]["id"];
  EXPECT_EQ(saved["account"]["gameUrl"], DefaultGameURL());
  EXPECT_EQ(saved["account"]["goldPassword"], PASSWORD_MASK);
  EXPECT_EQ(l.s.store->GetAccount(id)->goldPassword, "mật-khẩu");

  // The interface sends back what it was shown: the stored password stays.
  Json again = saved["account"];
  again["name"] = "Đổi tên";
  // The password field now holds the mask. The save takes that as "unchanged"; storing it
  // literally would replace the real password with the mask.
  l.PostJson("/api/account/save", again);
  EXPECT_EQ(l.s.store->GetAccount(id)->name, "Đổi tên");
  EXPECT_EQ(l.s.store->GetAccount(id)->goldPassword, "mật-khẩu");

  Json state = l.State();
  for (const auto& a : state["accounts"]) {
    if (a["id"] == id) {
      EXPECT_EQ(a["goldPassword"], PASSWORD_MASK);
    }
  }
  // The password must be absent as plain text from the store's file as well as from the state the
  // API gives out.
  auto file = ReadFile(l.s.store->QueuePath());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find("mật-khẩu"), std::string::npos);
  EXPECT_EQ(DumpJson(state).find("mật-khẩu"), std::string::npos);

  // A new value replaces it; an empty one clears it.
  again["goldPassword"] = "khác";
  l.PostJson("/api/account/save", again);
  EXPECT_EQ(l.s.store->GetAccount(id)->goldPassword, "khác");
  again["goldPassword"] = "";
  Json cleared = l.PostJson("/api/account/save", again);
  // With no password stored the field is left out altogether, so a mask in an answer means that
  // there is one.
  EXPECT_FALSE(cleared["account"].contains("goldPassword"));
}

// Follows the demo's password through a new store, new accounts, a change of address and the state
// file. It is filled in when an account is made and dropped when that account moves to another
// host.
TEST(ApiAccounts, TheDemoGoldPasswordBelongsToThePracticeAddressOnly) {
  InProcessLauncher l(false);
  const std::string demo = PRACTICE_DEMO_GOLD_PASSWORD;
  // A fresh store: the default account knows the demo's password; the API shows only the mask.
  ASSERT_EQ(l.s.store->GetAccount("1")->goldPassword, demo);
  Json state = l.State();
  ASSERT_EQ(state["accounts"].size(), 1u);
  Json first = state["accounts"][0];
  EXPECT_EQ(first["goldPassword"], PASSWORD_MASK);

  // New accounts: on the practice address (bare or a query variant) they know it too, elsewhere not.
  const struct {
    const char* url;
    // The host alone does not settle it: the practice address with scenario=quick gets the
    // password, the same host with accounts=a:b:9 does not.
    bool knows;
  } made[] = {{"", true}, {"https://practice.vesk-vip.invalid/?scenario=quick", true},
              {"https://h5.vesk-game.example/", false}, {"https://practice.vesk-vip.invalid/?accounts=a:b:9", false}};
  for (const auto& m : made) {
    SCOPED_TRACE(m.url);
    // An empty password on a new account leaves room for the demo's one. On an account that
    // already exists, an empty value clears what is stored.
    Json saved = l.PostJson("/api/account/save", {{"name", "Mới"}, {"gameUrl", m.url}, {"goldPassword", ""}});
    ASSERT_EQ(saved["ok"], true);
    EXPECT_EQ(l.s.store->GetAccount(saved["account"]["id"])->goldPassword, m.knows ? demo : "");
    EXPECT_EQ(saved["account"].contains("goldPassword"), m.knows);
    if (m.knows) {
      EXPECT_EQ(saved["account"]["goldPassword"], PASSWORD_MASK);
    }
  }

  // Saved as shown, the password stays on a practice variant and is dropped on another host.
  first["gameUrl"] = "https://practice.vesk-vip.invalid/?scenario=quick";
  l.PostJson("/api/account/save", first);
  EXPECT_EQ(l.s.store->GetAccount("1")->goldPassword, demo);
  first["gameUrl"] = "https://h5.vesk-game.example/";
  // The request still carries the mask, which would normally keep the stored password. The new
  // host overrides that, and the demo's password goes.
  Json moved = l.PostJson("/api/account/save", first);
  EXPECT_EQ(l.s.store->GetAccount("1")->goldPassword, "");
  EXPECT_FALSE(moved["account"].contains("goldPassword"));
  // Coming back does not bring it back by itself: a stored choice is the user's.
  moved["account"]["gameUrl"] = DefaultGameURL();
  // The account comes back to the default address without a password field, and none is filled in,
  // because this is an existing account and not a new one.
  l.PostJson("/api/account/save", moved["account"]);
  EXPECT_EQ(l.s.store->GetAccount("1")->goldPassword, "");

  // The state file holds it protected, never in the clear.
  auto file = ReadFile(l.s.store->QueuePath());
  ASSERT_TRUE(file);
  auto doc = ParseJson(*file);
  ASSERT_TRUE(doc);
  for (const auto& [id, acc] : (*doc)["windows"].items()) {
    // Account 1 and the accounts made on other addresses have no password by now, so they have no
    // field to check.
    if (!acc.contains("goldPassword")) continue;
    SCOPED_TRACE(id);
    EXPECT_TRUE(IsProtectedSecret(acc["goldPassword"].get<std::string>()));
  }
}

// Account 1 holds the demo's password and account 3 one of its own. Both take the new address, but
// only the demo's is dropped. The source's own password reaches neither of them.
TEST(ApiAccounts, CopyingAnotherHostsAddressLeavesTheDemoPasswordBehind) {
  InProcessLauncher l(false);
  AccountConfig src = Account("2", "Nguồn");
  src.gameUrl = "https://h5.vesk-game.example/";
  src.goldPassword = "pw-nguồn";
  ASSERT_TRUE(l.s.store->UpsertAccount(src));
  AccountConfig own = Account("3", "Riêng");
  own.goldPassword = "pw-3";
  ASSERT_TRUE(l.s.store->UpsertAccount(own));
  // "all" leaves the source out, so three accounts give two copies.
  EXPECT_EQ(l.PostJson("/api/account/copy", {{"sourceId", "2"}, {"targetId", "all"}}),
            (Json{{"ok", true}, {"copied", 2}}));
  EXPECT_EQ(l.s.store->GetAccount("1")->gameUrl, src.gameUrl);
  EXPECT_EQ(l.s.store->GetAccount("1")->goldPassword, "");
  EXPECT_EQ(l.s.store->GetAccount("3")->goldPassword, "pw-3");
}

TEST(ApiAccounts, SaveHandsTheStoredRecordToAnOpenWindow) {
  InProcessLauncher l(false);
  l.SetStatus("1", WorkerStatusJson("1", "x"));
  l.StartStandIn("1");
  l.PostJson("/api/account/save", {{"id", "1"}, {"name", "Đã lưu"}, {"goldPassword", "pw"}});
  auto syncs = l.Requests("1", "/sync");
  // Exactly one: a save must not send the record twice.
  ASSERT_EQ(syncs.size(), 1u);
  auto body = ParseJson(JsonString(syncs[0], "body"));
  ASSERT_TRUE(body);
  // An empty action hands over the record without asking the window to do anything; a delete sends
  // "close_window" in the same place.
  EXPECT_EQ((*body)["action"], "");
  EXPECT_EQ((*body)["account"]["name"], "Đã lưu");
  // The worker needs the real password to unlock gold.
  EXPECT_EQ((*body)["account"]["goldPassword"], "pw");
}

// The last account cannot be deleted, yet its window is asked to close before the refusal is known
// to the caller. The answer is false and the account stays in the store.
TEST(ApiAccounts, DeleteAsksTheWindowToCloseEvenWhenRefused) {
  InProcessLauncher l(false);
  l.SetStatus("1", WorkerStatusJson("1", "x"));
  l.StartStandIn("1");
  EXPECT_EQ(l.PostJson("/api/account/delete", {{"id", "1"}}), (Json{{"ok", false}}));
  auto syncs = l.Requests("1", "/sync");
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(ParseJson(JsonString(syncs[0], "body"))->at("action"), "close_window");
  EXPECT_TRUE(l.s.store->GetAccount("1"));

  // With a second account present the delete goes through. Repeating it answers false, because the
  // id is no longer there.
  l.s.store->UpsertAccount(Account("2", "Hai"));
  EXPECT_EQ(l.PostJson("/api/account/delete", {{"id", "2"}}), (Json{{"ok", true}}));
  EXPECT_EQ(l.PostJson("/api/account/delete", {{"id", "2"}}), (Json{{"ok", false}}));
}

TEST(ApiAccounts, CopyTakesJobsAndSettingsAndKeepsTheTargetsOwn) {
  InProcessLauncher l(false);
  AccountConfig src = Account("1", "Nguồn");
  src.queue = {"bounty_only", "combo"};
  src.queueIndex = 1;
  src.queueActive = true;
  src.runMode = "combo";
  src.goldLimit = 700;
  src.autoclickPoints = {AutoClickPoint{10, 20, 300, "left"}};
  src.autoclickRepeat = 3;
  src.goldPassword = "pw-nguồn";
  ASSERT_TRUE(l.s.store->UpsertAccount(src));
  l.s.store->UpdateAccount("1", [](AccountConfig& a) { a.settings["targetQuestNum"] = 5; });
  // Both targets get a note, password, default wait and running queue of their own, so the checks
  // below can tell what a copy overwrites from what it leaves alone.
  for (const char* id : {"2", "3"}) {
    AccountConfig t = Account(id, std::string("Đích ") + id);
    t.note = "ghi chú";
    t.goldPassword = std::string("pw-") + id;
    t.autoclickDefaultWaitMs = 2000;
    t.queueActive = true;
    ASSERT_TRUE(l.s.store->UpsertAccount(t));
  }

  struct Case {
    const char* name;
    const char* target;
    int copied;
  };
  // A copy onto itself or to an unknown target is not an error, it just counts 0. "all" covers
  // accounts 2 and 3 and skips the source.
  for (const Case c : {Case{"onto itself", "1", 0}, Case{"unknown target", "9", 0}, Case{"one target", "2", 1},
                       Case{"all", "all", 2}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(l.PostJson("/api/account/copy", {{"sourceId", "1"}, {"targetId", c.target}}),
              (Json{{"ok", true}, {"copied", c.copied}}));
  }
  // Account 3 is reached only by the "all" case, so what it holds came through that path.
  auto t = *l.s.store->GetAccount("3");
  EXPECT_EQ(t.queue, src.queue);
  // The source stands at index 1 with its queue running and the target's was running too, yet the
  // copy starts at 0 and stopped: copying jobs must not set them going.
  EXPECT_EQ(t.queueIndex, 0);
  EXPECT_FALSE(t.queueActive);
  EXPECT_EQ(t.runMode, "combo");
  EXPECT_EQ(t.goldLimit, 700);
  ASSERT_EQ(t.autoclickPoints.size(), 1u);
  EXPECT_EQ(t.autoclickRepeat, 3);
  EXPECT_EQ(t.settings["targetQuestNum"], 5);
  EXPECT_EQ(t.name, "Đích 3");
  EXPECT_EQ(t.note, "ghi chú");
  EXPECT_EQ(t.goldPassword, "pw-3");
  EXPECT_EQ(t.autoclickDefaultWaitMs, 2000);
  // The source itself is untouched and the copies do not share its settings.
  l.s.store->UpdateAccount("1", [](AccountConfig& a) { a.settings["targetQuestNum"] = 6; });
  EXPECT_EQ(l.s.store->GetAccount("3")->settings["targetQuestNum"], 5);
  EXPECT_TRUE(l.s.store->GetAccount("1")->queueActive);

  // An unknown source is refused with 404 and a plain text, unlike an unknown target, which
  // answers ok with 0 copied.
  auto missing = l.Post("/api/account/copy", R"({"sourceId":"42","targetId":"all"})");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "không tìm thấy tài khoản nguồn\n");
}

TEST(ApiAccounts, ImportShareMakesANewAccount) {
  InProcessLauncher l(false);
  const std::string preset = GameServerPresets().at(1).url;
  struct Case {
    const char* name;
    Json code;
    std::vector<std::string> wantQueue;
    std::string wantName, wantUrl;
    // Whether the answer must carry a note about the address, which is the case when the code
    // names a server outside the presets.
    bool note;
  };
  const Case cases[] = {
      {"id of an existing account", {{"id", "1"}, {"name", "Chia sẻ"}, {"queue", {"bounty_only"}}},
       {"bounty_only"}, "Chia sẻ", DefaultGameURL(), false},
      {"only unknown jobs, blank name", {{"name", "  "}, {"queue", {"dance_only", "fly"}}}, {}, "Tài khoản chia sẻ",
       DefaultGameURL(), false},
      {"a preset's server", {{"name", "P"}, {"gameUrl", preset + "s2?x=1"}}, {}, "P", preset + "s2?x=1", false},
      {"a custom server is kept", {{"name", "S"}, {"gameUrl", "https://other.example/login"}}, {}, "S",
       "https://other.example/login", true},
      {"a preset's name as user part", {{"name", "U"}, {"gameUrl", "https://practice.vesk-vip.invalid@other.example/"}},
       {}, "U", "https://practice.vesk-vip.invalid@other.example/", true},
      {"a password in the code", {{"name", "W"}, {"goldPassword", "của người khác"}}, {}, "W", DefaultGameURL(), false},
  };
  // Seeded with the account that already exists, so the insert below fails if an import takes over
  // id 1 or repeats an earlier one.
  std::set<std::string> ids{"1"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The blanks and the line feed around the code are what pasting tends to add; the import has
    // to accept them.
    Json res = l.PostJson("/api/account/import_share", {{"code", "  " + DumpJson(c.code) + "\n"}});
    ASSERT_EQ(res["ok"], true) << DumpJson(res);
    const std::string id = res["account"]["id"];
    EXPECT_TRUE(ids.insert(id).second) << "id reused: " << id;
    auto stored = l.s.store->GetAccount(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->queue, c.wantQueue);
    EXPECT_EQ(stored->name, c.wantName);
    EXPECT_EQ(stored->gameUrl, c.wantUrl);
    // Holds for the codes on the default address too: an imported account does not get the demo's
    // password as a newly saved one does.
    EXPECT_EQ(stored->goldPassword, "");
    EXPECT_EQ(res.contains("note"), c.note);
    if (c.note) {
      // The answer names the host the account will really reach.
      EXPECT_NE(JsonString(res, "note").find("https://other.example"), std::string::npos) << DumpJson(res);
      EXPECT_EQ(res["customAddress"], true);
    }
  }
  // The first code carried id 1 and another name; the account that owns the id must keep its own.
  EXPECT_EQ(l.s.store->GetAccount("1")->name, "Tài khoản 1");
  // The last text is valid JSON with a queue of the wrong type, and it gets the same answer as
  // text that is no JSON at all.
  for (const char* bad : {"", "không phải json", "[1]", R"({"queue":"bounty_only"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(l.PostJson("/api/account/import_share", {{"code", bad}}),
              (Json{{"ok", false}, {"error", "Mã chia sẻ không đúng định dạng JSON cấu hình Vesk VIP."}}));
  }
}

TEST(ApiState, DocumentShape) {
  InProcessLauncher l(false);
  for (int i = 0; i < 300; ++i) l.s.store->AppendLogNoFile("1", "A", "dòng " + std::to_string(i));
  AccountConfig zero = Account("0", "Không");
  zero.goldPassword = "bí-mật";
  l.s.store->UpsertAccount(zero);
  Json state = l.State();
  EXPECT_EQ(state["version"], "Vesk VIP");
  EXPECT_EQ(state["botVersion"], 211);
  ASSERT_EQ(state["accounts"].size(), 2u);
  // Added after account 1 yet listed before it: the accounts come sorted, not in the order they
  // were stored.
  EXPECT_EQ(state["accounts"][0]["id"], "0");
  EXPECT_EQ(state["accounts"][0]["goldPassword"], PASSWORD_MASK);
  // An empty object, not null or a list, so a page can look up an id in it without a special case.
  EXPECT_EQ(state["workers"], Json::object());
  ASSERT_EQ(state["logs"].size(), 250u);
  EXPECT_EQ(state["logs"][0]["message"], "dòng 50");
  EXPECT_EQ(state["logs"][249]["message"], "dòng 299");
  EXPECT_EQ(state["batch"]["active"], false);
  EXPECT_TRUE(state["batch"]["activeSlots"].is_array());

  // With workers known and texts that need escaping, the answer is still one document in the
  // form a JSON dump gives, its members in their order, every worker's status as it stands.
  const Json statuses = {
      {"1", {{"accountId", "1"}, {"phase", "Đang săn \"quái\" \\ lần\t2"}, {"stats", {{"gold", 7}}}}},
      {"2", {{"accountId", "2"}, {"phase", ""}, {"recentLogs", nullptr}}},
  };
  {
    // The server's threads read the same map while answering, so it is written under the
    // launcher's lock.
    std::unique_lock lock(l.s.mu);
    for (const auto& [id, status] : statuses.items()) l.s.workerStatus[id] = status;
  }
  auto res = l.Post("/api/state", "{}");
  ASSERT_TRUE(res);
  auto doc = ParseJson(res->body);
  ASSERT_TRUE(doc);
  // Parsing the answer and dumping it again must give the same bytes. A missed escape, stray
  // blanks or a member given twice would show up as a difference.
  EXPECT_EQ(res->body, DumpJson(*doc) + "\n");
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc->items()) keys.push_back(key);
  // The order is part of the check, not just the names; it holds because the parsed document keeps
  // its members in the order of the text.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "botVersion", "accounts", "workers", "logs", "batch", "notify",
                                            "schedule", "serverPresets", "unsavedChange", "baseDir"}));
  EXPECT_EQ((*doc)["workers"], statuses);
  EXPECT_EQ((*doc)["baseDir"], l.s.baseDir);
}

TEST(ApiEvents, EveryListenerGetsTheSameMessages) {
  InProcessLauncher l(false);
  // Both streams are open before anything happens, so neither can miss the first change.
  EventReader a(l.s.port, l.s.token), b(l.s.port, l.s.token);
  l.PostJson("/api/account/save", {{"name", "X"}});
  l.s.store->AppendLog("1", "A", "xin chào");
  l.PostJson("/api/logs/clear", Json::object());
  // logs_cleared is the last message caused above. Once it has arrived, the earlier ones are there
  // too and the two lists can be compared.
  for (auto* r : {&a, &b}) ASSERT_TRUE(r->WaitFor("logs_cleared"));
  auto types = [](EventReader& r) {
    std::vector<std::string> out;
    for (const auto& m : r.Messages()) out.push_back(JsonString(m, "type"));
    return out;
  };
  // One message per change, in the order the changes were made, after the greeting each stream
  // starts with. Index 2 below is therefore the log line.
  EXPECT_EQ(types(a), (std::vector<std::string>{"connected", "accounts", "log", "logs_cleared"}));
  EXPECT_EQ(a.Messages(), b.Messages());
  EXPECT_EQ(a.Messages()[2]["log"]["message"], "xin chào");
}

// Each stream holds a thread of the stream budget; one whose client went away must give it back
// even when nothing is sent, or a few reloads of the interface use the budget up.
TEST(ApiEvents, ClosedStreamsGiveTheirThreadsBack) {
  InProcessLauncher l(false);
  // More streams in all than the budget holds, each round closed before the next opens.
  for (int round = 0; round < 3; ++round) {
    {
      std::vector<std::unique_ptr<EventReader>> readers;
      // Three rounds of half the budget open one and a half times what it holds, so streams that
      // were not given back would exhaust it in the third round.
      for (size_t i = 0; i < MAX_EVENT_STREAMS / 2; ++i)
        readers.push_back(std::make_unique<EventReader>(l.s.port, l.s.token));
    }
    // The readers are gone at the end of the block, but the server notices that in its own time,
    // so the count is waited for and not read once.
    ASSERT_TRUE(Eventually([&] { return l.http.OpenStreams() == 0; })) << "round " << round;
  }
  EventReader last(l.s.port, l.s.token);
  EXPECT_EQ(last.Count("connected"), 1u);
  httplib::Client cli("127.0.0.1", l.s.port);
  cli.set_read_timeout(5, 0);
  auto res = cli.Get("/api/state", httplib::Headers{{TOKEN_HEADER, l.s.token}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// Open streams never take the threads requests run on: with the whole stream budget open the
// state and a save still answer, and one stream more is refused plainly instead of waiting.
TEST(ApiEvents, AFullStreamBudgetStarvesNoRequest) {
  InProcessLauncher l(false);
  std::vector<std::unique_ptr<EventReader>> readers;
  for (size_t i = 0; i < MAX_EVENT_STREAMS; ++i)
    readers.push_back(std::make_unique<EventReader>(l.s.port, l.s.token));
  // Read without waiting, which relies on an EventReader being connected by the time its
  // constructor returns.
  EXPECT_EQ(l.http.OpenStreams(), MAX_EVENT_STREAMS);

  httplib::Client cli("127.0.0.1", l.s.port);
  // Short on purpose: a request queued behind the streams would get no answer in time and fail the
  // test instead of hanging it.
  cli.set_read_timeout(3, 0);
  httplib::Headers h{{TOKEN_HEADER, l.s.token}};
  auto state = cli.Get("/api/state", h);
  ASSERT_TRUE(state) << "the state waited behind open event streams";
  EXPECT_EQ(state->status, 200);
  auto saved = cli.Post("/api/account/save", h, R"({"name":"Mới"})", "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);

  // One stream over the budget has to be turned away with 503 at once; left waiting, it would run
  // into the same three seconds.
  auto extra = cli.Get("/api/events", h);
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->status, 503);
  EXPECT_EQ(extra->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(extra->body, "quá nhiều luồng sự kiện đang mở (tối đa 200)\n");

  // Every open stream still gets what happens.
  for (auto& r : readers) EXPECT_TRUE(r->WaitFor("accounts"));
}

// A client that stops reading fills its own queue and misses messages; the others get all.
TEST(ApiEvents, AStalledListenerSlowsNoOne) {
  InProcessLauncher l(false);
  // A small receive buffer leaves little room on the client's side, so the data soon backs up to
  // the server once nobody reads.
  int fd = ConnectLoopback(l.s.port, /*receiveBuffer=*/4096);
  ASSERT_GE(fd, 0);
  // Written by hand because an HTTP library would go on reading the answer. The empty line at the
  // end completes the request, and nothing is read from this socket until the drain below.
  std::string req = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(l.s.port) +
                    "\r\nX-Vesk-Token: " + l.s.token + "\r\n\r\n";
  ASSERT_EQ(SendAll(fd, req), static_cast<long>(req.size()));
  EventReader live(l.s.port, l.s.token);

  // 400 messages of 16 KiB make about 6.3 MiB, meant to be far more than the socket buffers and a
  // queue of 64 can hold for a client that does not read.
  const std::string filler(16 * 1024, 'x');
  constexpr int N = 400;
  for (int i = 0; i < N; ++i) {
    l.s.store->BroadcastRaw(DumpJson(Json{{"type", "t"}, {"i", i}, {"pad", filler}}));
    // The live reader is paced by what it has read, never by the stalled one, so its own queue
    // of 64 never fills however busy the machine is.
    if (i % 32 == 31) {
      // The first wait comes after i = 31, with 32 messages out, which is half of what the queue
      // holds.
      ASSERT_TRUE(live.WaitFor("t", static_cast<size_t>(i), 10s));
    }
  }
  ASSERT_TRUE(live.WaitFor("t", N - 1, 10s));
  int i = 0;
  for (const auto& m : live.Messages()) {
    if (JsonString(m, "type") == "t") {
      // The numbers must run 0, 1, 2 and so on without a gap, which shows that the live reader
      // lost nothing and got everything in order.
      EXPECT_EQ(m["i"], i++);
    }
  }

  // Now drain the stalled one: it got the start and then lost what did not fit.
  const std::string got = ReceiveForASecond(fd);
  CloseSocket(fd);
  size_t frames = 0;
  // Counts messages by their type text in the raw stream, where chunk sizes and event framing
  // stand in between. Moving on by one character keeps the search from finding the same place
  // again.
  for (size_t p = 0; (p = got.find("\"type\":\"t\"", p)) != std::string::npos; ++p) ++frames;
  EXPECT_LT(frames, static_cast<size_t>(N));
}

#ifndef _WIN32  // the file manager is named by a variable only on Linux; Windows opens Explorer
TEST(ApiFolders, OnlyTheBaseAndExportsFolderOpen) {
  InProcessLauncher l(false);
  const std::string record = l.dir / "opened.txt";
  ::setenv("VESK_FILE_MANAGER", (std::string(VESK_TOOLS_DIR) + "/tool_record_args").c_str(), 1);
  ::setenv("VESK_RECORD_ARGS_TO", record.c_str(), 1);
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  };
  // A sub other than "exports" opens the base folder, so a path such as "../../etc" is never
  // joined to it. A malformed or missing body does the same here and is not answered with 400 as
  // on the account routes.
  const Case cases[] = {
      {"exports", R"({"sub":"exports"})", l.dir / "exports"},
      {"other name", R"({"sub":"../../etc"})", l.dir.path()},
      {"malformed body", "{", l.dir.path()},
      {"no body", "", l.dir.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(record.c_str());
    auto res = l.Post("/api/open_folder", c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, DumpJson(Json{{"ok", true}, {"path", c.want}}) + "\n");
    // The stand-in creates the file before it writes the line: wait for the whole line.
    ASSERT_TRUE(Eventually([&] {
      auto text = ReadFile(record);
      return text && !text->empty() && text->back() == '\n';
    }));
    // The recorded line is the folder's path and nothing else, so the program was given what the
    // answer reports.
    EXPECT_EQ(*ReadFile(record), c.want + "\n");
  }
  // The test itself never makes this folder; opening exports must work on a data folder that does
  // not have it yet.
  EXPECT_TRUE(std::filesystem::is_directory(l.dir / "exports"));
  ::unsetenv("VESK_FILE_MANAGER");
}

// Where no file manager opens the folder, the answer says so and carries the folder's path; the
// state always carries the data folder's path for the page to show.
TEST(ApiFolders, AFailedOpenerAnswersAnErrorWithThePath) {
  InProcessLauncher l(false);
  TempDir bin;
  const std::string failing = bin / "opener-fails";
  // Mode 0755 makes the script executable. Its exit code 3 has to turn up in the error text as "mã
  // lỗi 3".
  ASSERT_TRUE(WriteFileAtomic(failing, "#!/bin/sh\necho 'no method available' >&2\nexit 3\n", 0755));
  const std::string lingering = bin / "opener-stays";
  // Still running when the route answers, as a file manager that stays open would be. That must
  // count as success, and the answer must not wait for the program to end.
  ASSERT_TRUE(WriteFileAtomic(lingering, "#!/bin/sh\nexec sleep 4\n", 0755));
  struct Case {
    const char* name;
    std::string program;
    std::string body;
    bool ok;
    std::string error;
    std::string path;
  };
  // The error names the program by its file name without the folder, and the path is given in all
  // three cases so that the user can open the folder by hand.
  const Case cases[] = {
      {"missing program", bin / "no-such-opener", R"({"sub":"exports"})", false,
       "Không tìm thấy chương trình mở thư mục (no-such-opener): hãy tự mở thư mục này.", l.dir / "exports"},
      {"opener ends with a failure", failing, "{}", false,
       "Chương trình mở thư mục (opener-fails) không mở được (mã lỗi 3): hãy tự mở thư mục này.", l.dir.path()},
      {"opener still at work is fine", lingering, "{}", true, "", l.dir.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("VESK_FILE_MANAGER", c.program.c_str(), 1);
    Json r = l.PostJson("/api/open_folder", ParseJson(c.body).value_or(Json::object()));
    EXPECT_EQ(JsonBool(r, "ok"), c.ok) << r.dump();
    EXPECT_EQ(JsonString(r, "error"), c.error);
    EXPECT_EQ(JsonString(r, "path"), c.path);
  }
  ::unsetenv("VESK_FILE_MANAGER");
  EXPECT_EQ(JsonString(l.State(), "baseDir"), l.dir.path());
}
#endif  // !_WIN32

}  // namespace
}  // namespace vesk
