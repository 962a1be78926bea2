// The alt list format, the batch record's bounds, the done-today record and the config route.
#include "batch/batch_config.h"

#include <sys/stat.h>

#include "batch/alt_list.h"
#include "batch/batch_manager.h"
#include "launcher/api_common.h"
#include "launcher/api_fixture.h"

namespace vesk {
namespace {

using namespace vesk::testing;

// A default account that differs only in its id, enough for tests that look an account up again.
AccountConfig WithId(const std::string& id) {
  AccountConfig a = DefaultAccount();
  a.id = id;
  return a;
}

// Each line picks its own separator: a bar first, then a tab, then a colon, then a run of spaces.
// So "u1|pa:ss|Hero|g1" keeps the colon inside the password, and the tab line keeps "p w" whole. A
// missing field is expected as empty text. "a # b" is an alt with password "#", because a hash
// makes a comment only at the start of a line.
TEST(AltList, LineFormats) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<std::string>> want;  // user, password, character, gold
  } cases[] = {
      {"bar wins over colon", "u1|pa:ss|Hero|g1\n", {{"u1", "pa:ss", "Hero", "g1"}}},
      {"tab wins over spaces", "u1\tp w\tMy Hero\n", {{"u1", "p w", "My Hero", ""}}},
      {"colon", "u1:p1:Hero\n", {{"u1", "p1", "Hero", ""}}},
      {"blanks", "u1   p1\n", {{"u1", "p1", "", ""}}},
      {"comments and blanks skipped", "# x|y\n// a|b\n\n  \nu1|p1\n", {{"u1", "p1", "", ""}}},
      {"hash as password", "a # b\n", {{"a", "#", "b", ""}}},
      {"repeated name in other case", "Abc|1\nabc|2\n", {{"Abc", "1", "", ""}}},
      {"empty password skipped", "u1|\nu2| |x\nu3|p\n", {{"u3", "p", "", ""}}},
      {"CR LF and fields past the fourth", "u1|p|c|g|extra\r\nu2|q\r\n", {{"u1", "p", "c", "g"}, {"u2", "q", "", ""}}},
      {"byte-order mark", "\xEF\xBB\xBFu1|p1\n", {{"u1", "p1", "", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseAltTextFile(c.text);
    // Has to stop the test on a mismatch, since the loop below indexes c.want by the parsed count.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ((std::vector<std::string>{got[i].username, got[i].password, got[i].characterName, got[i].goldPassword}),
                c.want[i]);
  }
}

// A relative .txt name passes in either letter case, while ".." and other endings are refused. An
// absolute path passes only when it equals the stored one, given as the second argument.
TEST(AltList, PathsARequestMayName) {
  EXPECT_TRUE(AcceptableAltListPath("", "nick_phu.txt"));
  EXPECT_TRUE(AcceptableAltListPath("lists/ALT.TXT", "nick_phu.txt"));
  EXPECT_TRUE(AcceptableAltListPath("/home/u/mine.txt", "/home/u/mine.txt")) << "the stored path stays usable";
  for (const char* bad : {"/home/u/.ssh/authorized_keys", "/tmp/x.txt", "../x.txt", "a/../../x.txt", ".bashrc", "x.json"})
    EXPECT_FALSE(AcceptableAltListPath(bad, "nick_phu.txt")) << bad;
  // Resolving does not judge a path: a blank name becomes the default under the base folder, and
  // an absolute path comes back as it is, even one the check above would refuse.
  EXPECT_EQ(ResolveBatchFilePath("/b", " "), "/b/nick_phu.txt");
  EXPECT_EQ(ResolveBatchFilePath("/b", "/abs/x.txt"), "/abs/x.txt");
}

// Where a list may be read and written: never through a link out of the base folder, never
// written through a link at all, and never through a linked folder; a list the user keeps outside
// the base folder stays usable.
TEST(AltList, LinksAreNotFollowedOutOfTheBaseFolder) {
  TempDir root;
  const std::string base = root / "base", outside = root / "outside";
  ASSERT_TRUE(MakeDirs(base));
  ASSERT_TRUE(MakeDirs(outside));
  ASSERT_TRUE(WriteFileAtomic(outside + "/secret.txt", "secret|pw\n"));
  ASSERT_TRUE(WriteFileAtomic(base + "/inside.txt", "u|p\n"));
  ASSERT_EQ(::symlink((outside + "/secret.txt").c_str(), (base + "/out_link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((base + "/inside.txt").c_str(), (base + "/in_link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((base + "/gone.txt").c_str(), (base + "/dangling.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (base + "/lists").c_str()), 0);
  struct Case {
    const char* name;
    std::string path;
    bool readRefused, writeRefused;
  } cases[] = {
      {"a plain file inside", base + "/inside.txt", false, false},
      {"a new file inside", base + "/new.txt", false, false},
      {"a link out of the folder", base + "/out_link.txt", true, true},
      {"a link that stays inside", base + "/in_link.txt", false, true},
      {"a link to nothing", base + "/dangling.txt", false, true},
      {"a file in a linked folder", base + "/lists/secret.txt", true, true},
      {"a new file in a linked folder", base + "/lists/new.txt", true, true},
      {"the user's own file outside", outside + "/secret.txt", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AltListLinkRefusal(base, c.path, AltListAccess::Read).has_value(), c.readRefused);
    EXPECT_EQ(AltListLinkRefusal(base, c.path, AltListAccess::Write).has_value(), c.writeRefused);
  }
}

// The default list replaced by a link to a file outside the base folder: the config route shows
// none of it, a start is refused with the reason, and the file outside is left as it was.
TEST(BatchConfigRoute, AListLinkedOutOfTheBaseFolderIsNotRead) {
  InProcessLauncher l(/*pollLoop=*/false);
  TempDir elsewhere;
  const std::string secret = elsewhere / "secret.txt";
  ASSERT_TRUE(WriteFileAtomic(secret, "victim|hunter2\n"));
  ASSERT_EQ(::symlink(secret.c_str(), (l.dir / "nick_phu.txt").c_str()), 0);

  httplib::Client cli("127.0.0.1", l.s.port);
  auto res = cli.Get("/api/batch/config", httplib::Headers{{TOKEN_HEADER, l.s.token}});
  ASSERT_TRUE(res);
  Json got = ParseJson(res->body).value_or(Json());
  EXPECT_EQ(got["fileContent"], "");
  EXPECT_EQ(got["parsedCount"], 0);
  EXPECT_NE(JsonString(got, "fileError").find("liên kết"), std::string::npos) << res->body;
  EXPECT_EQ(res->body.find("hunter2"), std::string::npos);

  Json start = l.PostJson("/api/batch/start", {{"config", Json::object()}});
  EXPECT_EQ(start["ok"], false);
  EXPECT_NE(JsonString(start, "error").find("liên kết"), std::string::npos) << DumpJson(start);
  EXPECT_FALSE(l.s.batch->Active());

  Json written = l.PostJson("/api/batch/config", {{"config", Json::object()}, {"fileContent", "a|b\n"}});
  EXPECT_TRUE(written.contains("fileError"));
  EXPECT_EQ(*ReadFile(secret), "victim|hunter2\n");
}

// Out-of-range values do not all go to the nearest bound: maxConcurrent 0 becomes 1 and 40 becomes
// 16, but targetQuestNum 0 becomes 20 while 30 becomes 25. A mode or turninMode that is not
// accepted falls back to its default.
TEST(BatchConfigRecord, BoundsAndDefaults) {
  struct Case {
    Json in;
    const char* key;
    Json want;
  } cases[] = {
      {{{"maxConcurrent", 0}}, "maxConcurrent", 1},       {{{"maxConcurrent", 40}}, "maxConcurrent", 16},
      {{{"targetQuestNum", 0}}, "targetQuestNum", 20},    {{{"targetQuestNum", 30}}, "targetQuestNum", 25},
      {{{"flagIndex", -1}}, "flagIndex", 5},              {{{"mode", "soul_vip_only"}}, "mode", "bounty_only"},
      {{{"mode", "combo"}}, "mode", "combo"},             {{{"turninMode", "x"}}, "turninMode", "batch"},
      {{{"filePath", "  "}}, "filePath", "nick_phu.txt"}, {Json::object(), "autoCloseDone", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DumpJson(c.in));
    EXPECT_EQ(NormalizeBatchConfig(c.in)[c.key], c.want);
  }
  // A settings key cannot undo a bound of the same name.
  Json n = NormalizeBatchConfig({{"targetQuestNum", 30}, {"settings", {{"targetQuestNum", 30}, {"flagIndex", 9}}}});
  // The nested copies are bounded like the top-level keys: 30 comes down to 25, and the flag index
  // 9 ends as 5.
  EXPECT_EQ(n["settings"]["targetQuestNum"], 25);
  EXPECT_EQ(n["settings"]["flagIndex"], 5);
  // Normalizing must not invent these two keys when the input lacks them.
  EXPECT_FALSE(n.contains("goldPassword"));
  EXPECT_FALSE(n.contains("doneTodayDay"));
}

TEST(BatchConfigRecord, DoneTodayRecordRollsOverWithTheDay) {
  TempDir dir;
  UseTestSecretKeyHome();
  auto store = NewConfigStore(dir.path());
  ASSERT_TRUE(MarkBatchUserDoneToday(*store, " Alice ", "2026-01-01"));
  ASSERT_TRUE(MarkBatchUserDoneToday(*store, "ALICE", "2026-01-01"));
  // Names are trimmed and compared without case, so both marks give one entry, in the spelling
  // that came first.
  EXPECT_EQ(GetBatchDoneTodayUsers(*store, "2026-01-01"), (std::vector<std::string>{"Alice"}));
  // Asking for another day reads as empty but erases nothing; the same record is found again for
  // the first day below.
  EXPECT_TRUE(GetBatchDoneTodayUsers(*store, "2026-01-02").empty());
  // Saving settings keeps the record.
  ASSERT_TRUE(SaveBatchConfig(*store, {{"maxConcurrent", 3}}));
  EXPECT_EQ(GetBatchDoneTodayUsers(*store, "2026-01-01"), (std::vector<std::string>{"Alice"}));
  // The first mark on a new day starts a new list, so Alice is gone and only bob remains.
  ASSERT_TRUE(MarkBatchUserDoneToday(*store, "bob", "2026-01-02"));
  EXPECT_EQ(GetBatchDoneTodayUsers(*store, "2026-01-02"), (std::vector<std::string>{"bob"}));
  ASSERT_TRUE(ResetBatchDoneToday(*store));
  EXPECT_TRUE(GetBatchDoneTodayUsers(*store, "2026-01-02").empty());
  // The reset clears the remembered names only; the setting saved earlier stays.
  EXPECT_EQ(GetBatchConfig(*store)["maxConcurrent"], 3);
}

// A batch write starts from the file on disk: another process's change made meanwhile survives,
// and a file that cannot be read is never replaced.
TEST(BatchConfigRecord, WritesKeepOtherWritersAndNeverReplaceAnUnreadableFile) {
  TempDir dir;
  UseTestSecretKeyHome();
  auto launcher = NewConfigStore(dir.path());
  ASSERT_TRUE(launcher->UpsertAccount(WithId("7")));
  {
    // Stands for another process: it changes the file after `launcher` was set up, so a write made
    // from that store's memory alone would lose queueIndex 4.
    ConfigStore worker(dir.path());
    worker.Load();
    ASSERT_TRUE(worker.UpdateAccount("7", [](AccountConfig& a) { a.queueIndex = 4; }));
  }
  ASSERT_TRUE(MarkBatchUserDoneToday(*launcher, "x", "2026-01-01"));
  // A third store, loaded from disk, shows what the file holds and not what either writer has in
  // memory.
  ConfigStore check(dir.path());
  ASSERT_TRUE(check.Load());
  EXPECT_EQ(check.GetAccount("7")->queueIndex, 4);

  const std::string path = dir / kQueueStateFileName;
  ASSERT_TRUE(WriteFileAtomic(path, "{ not json"));
  // The mark must report failure, and the broken text must still be there byte for byte.
  EXPECT_FALSE(MarkBatchUserDoneToday(*launcher, "y", "2026-01-01"));
  EXPECT_EQ(*ReadFile(path), "{ not json");

  EXPECT_FALSE(launcher->UpsertAccount(WithId("batch_slot_1"))) << "slot ids are reserved";
}

// The config route: the password shown masked and kept when the mask comes back, the list
// written 0600 and never emptied by an empty text, paths outside the base folder refused.
TEST(BatchConfigRoute, RoundTrip) {
  InProcessLauncher l(/*pollLoop=*/false);
  // Two alts are counted: the byte-order mark is dropped, "U1" repeats "u1" in another case, and
  // "# c" is a comment. "u2 p2" counts through its space separator.
  Json got = l.PostJson("/api/batch/config", {{"config", {{"goldPassword", "vang123"}, {"maxConcurrent", 40}}},
                                              {"fileContent", "\xEF\xBB\xBFu1|p1\nU1|p2\n# c\nu2 p2\n"}});
  EXPECT_EQ(got["ok"], true);
  EXPECT_EQ(got["parsedCount"], 2);
  EXPECT_EQ(got["config"]["goldPassword"], PASSWORD_MASK);
  EXPECT_EQ(got["config"]["maxConcurrent"], 16);
  EXPECT_EQ(got["resolvedPath"], l.dir / "nick_phu.txt");
  struct stat st{};
  // The mode below means nothing unless stat succeeded. Masking with 0777 removes the file type
  // bits from st_mode.
  ASSERT_EQ(::stat((l.dir / "nick_phu.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The mask sent back keeps the password; so does a save with no list text.
  got = l.PostJson("/api/batch/config", {{"config", {{"goldPassword", PASSWORD_MASK}}}});
  // Read from the store, because the route's answer shows only the mask and could not tell a kept
  // password from a lost one.
  EXPECT_EQ(JsonString(*l.s.store->GetBatchJson(), "goldPassword"), "vang123");
  EXPECT_EQ(got["parsedCount"], 2);
  auto fileText = ReadFile(l.dir / kQueueStateFileName);
  EXPECT_EQ(fileText->find("vang123"), std::string::npos) << "stored protected";

  // An empty text differs from an absent key: it is answered with fileError, and the two alts on
  // disk stay.
  got = l.PostJson("/api/batch/config", {{"config", {{"goldPassword", PASSWORD_MASK}}}, {"fileContent", ""}});
  EXPECT_TRUE(got.contains("fileError"));
  EXPECT_EQ(got["parsedCount"], 2) << "an empty text does not replace the list";

  // Begins inside the base folder and leaves it through "..". The answer falls back to the default
  // name, and no file may appear at the outside path.
  const std::string outside = l.dir / "../outside.txt";
  got = l.PostJson("/api/batch/config", {{"config", {{"filePath", outside}, {"goldPassword", PASSWORD_MASK}}}, {"fileContent", "a|b\n"}});
  EXPECT_EQ(got["config"]["filePath"], "nick_phu.txt");
  EXPECT_FALSE(FileExists(outside));

  // The launcher's snapshot in the state answer.
  Json state = l.State();
  EXPECT_EQ(state["batch"]["active"], false);
  EXPECT_EQ(state["batch"]["config"]["goldPassword"], PASSWORD_MASK);

  // A list with only a comment holds no alts, so the start is refused with this exact text.
  Json start = l.PostJson("/api/batch/start", {{"config", Json::object()}, {"fileContent", "# nothing\n"}});
  EXPECT_EQ(start["ok"], false);
  EXPECT_EQ(start["error"], "danh sách nick phụ (.txt) đang trống hoặc sai định dạng (cần: taikhoan|matkhau)");
}

}  // namespace
}  // namespace vesk
