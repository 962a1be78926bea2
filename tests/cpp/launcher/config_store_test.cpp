/*
 * Runs the account store against real files in a temporary folder and compares what it holds in
 * memory, logs and broadcasts with what lands on disk. A typical test writes a state file by hand,
 * opens a store with NewConfigStore, which comes back already loaded, changes it through calls
 * such as UpsertAccount, and parses the file again. Tests that construct ConfigStore directly call
 * Load themselves. Several failure tests need a fixed order: open the store, then damage the file
 * or shrink the room for writes, then check that memory keeps the change and that a later save or
 * discard settles it.
 */
#include "launcher/config_store.h"

#include <atomic>
#include <sodium.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "support/temp_dir.h"
#include "platform/secret_box.h"

namespace vesk {
namespace {

// GoogleTest builds a new fixture for each test, so `dir` starts out separate per test. Tests that
// count files or log lines per table case create their own TempDir inside the loop instead,
// because the copies and files of one case would spoil the counts of the next.
class StoreTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the secret key location is already switched when the first store
  // is opened.
  void SetUp() override { UseTestSecretKeyHome(); }
  std::string QueuePath() const { return dir / kQueueStateFileName; }
  // A failed ASSERT here leaves only this helper; the calling test is marked failed but goes on
  // running.
  void WriteQueueFile(const std::string& text) { ASSERT_TRUE(WriteFileAtomic(QueuePath(), text)); }
  // The file must exist, since the result of ReadFile is dereferenced unchecked. Text that is not
  // JSON makes parse throw, which GoogleTest reports as a failure of the test.
  Json ReadQueueFile() { return Json::parse(*ReadFile(QueuePath())); }
  std::vector<std::string> Ids(const ConfigStore& s) {
    std::vector<std::string> ids;
    for (const auto& a : s.SortedAccounts()) ids.push_back(a.id);
    return ids;
  }
  TempDir dir;
};

TEST_F(StoreTest, FirstStartHasDefaultAccountAndWritesNothing) {
  auto store = NewConfigStore(dir.path());
  auto accounts = store->SortedAccounts();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].id, "1");
  EXPECT_EQ(accounts[0].name, "Tài khoản 1");
  // Opening a store on an empty folder must not create the file; the default account lives in
  // memory until something saves.
  EXPECT_FALSE(FileExists(QueuePath()));
  EXPECT_TRUE(store->SafeToSave());
}

TEST_F(StoreTest, LoadNormalisesRecords) {
  // Three kinds of disorder in one file: a null record, a record whose own id "9" disagrees with
  // its key "3", and a blank name beside a queue with an unknown entry. The key wins over the id,
  // the blank name becomes the default one, and only "x" is dropped from the queue.
  WriteQueueFile(R"({"windows":{"7":null,"3":{"id":"9","name":"  ","queue":["combo","x"]}}})");
  auto store = NewConfigStore(dir.path());
  auto seven = store->GetAccount("7");
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->id, "7");
  // Even a null record is filled up with the full set of default settings.
  EXPECT_EQ(seven->settings.size(), 111u);
  auto three = store->GetAccount("3");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->id, "3");
  EXPECT_EQ(three->name, "Tài khoản 3");
  EXPECT_EQ(three->queue, std::vector<std::string>{"combo"});
  EXPECT_FALSE(store->GetAccount("9"));
}

TEST_F(StoreTest, SortedAccountsIsAStrictOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::string> want;
  };
  // The third case is a cycle if mixed pairs are compared as text: 9 < 10 by value, "10" < "1a" <
  // "9" by bytes. Sorting with such a comparison is undefined behaviour for std::sort; putting
  // numbers before texts breaks the cycle. In the last case bytes decide, so the capital "B" comes
  // before "a1".
  const Case cases[] = {
      {"numbers by value", {"10", "9", "2"}, {"2", "9", "10"}},
      {"numbers before text", {"abc", "10"}, {"10", "abc"}},
      {"mixed rule cycle broken", {"9", "10", "1a"}, {"9", "10", "1a"}},
      {"texts by bytes", {"b", "B", "a1", "-1"}, {"-1", "B", "a1", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json windows = Json::object();
    for (const auto& id : c.ids) windows[id] = Json::object();
    WriteQueueFile(DumpJson(Json{{"windows", windows}}));
    auto store = NewConfigStore(dir.path());
    EXPECT_EQ(Ids(*store), c.want);
  }
}

TEST_F(StoreTest, UpsertAssignsIdsSkippingLeftoverProfiles) {
  // New ids continue after the highest numeric key: 3 gives 4. The gap at 2 is not filled, and "x"
  // plays no part in the count.
  WriteQueueFile(R"({"windows":{"1":{},"3":{},"x":{}}})");
  auto store = NewConfigStore(dir.path());
  auto added = store->UpsertAccount(AccountConfig{});
  ASSERT_TRUE(added);
  EXPECT_EQ(added->id, "4");
  // A profile folder without an account still occupies its number. With 4 taken and account_5 on
  // disk the next id is 6, so a new account does not pick up the browser profile left by an old
  // one.
  ASSERT_TRUE(MakeDirs(dir / "webview_profiles/account_5"));
  auto next = store->UpsertAccount(AccountConfig{});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, "6");
  EXPECT_TRUE(ReadQueueFile()["windows"].contains("6"));

  AccountConfig bad;
  // An id with path characters must be refused before it is stored, because ids also appear in
  // folder names such as account_5.
  bad.id = "../evil";
  auto refused = store->UpsertAccount(bad);
  EXPECT_FALSE(refused);
  EXPECT_FALSE(store->GetAccount("../evil"));
}

TEST_F(StoreTest, DeleteKeepsTheLastAccount) {
  auto store = NewConfigStore(dir.path());
  // Two layers of result: value() throws if the call ended in an error, and the bool inside tells
  // whether an account was removed. Refusing to delete the last account is therefore a plain
  // false, not an error.
  EXPECT_FALSE(store->DeleteAccount("1").value());
  EXPECT_TRUE(store->GetAccount("1"));
  ASSERT_TRUE(store->UpsertAccount(AccountConfig{}));
  EXPECT_TRUE(store->DeleteAccount("1").value());
  EXPECT_FALSE(store->DeleteAccount("1").value());
  EXPECT_EQ(Ids(*store), std::vector<std::string>{"2"});
}

TEST_F(StoreTest, BadFilesLeaveStateAndLaterSaveWritesValidFile) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The nested case opens and closes 100000 lists; it has to end as a refused load like the
  // others, not as an exhausted stack.
  const Case cases[] = {
      {"not json", "hello"},
      {"truncated", R"({"windows":{"1":{"name":"A")"},
      {"windows null", R"({"windows":null})"},
      {"windows missing", R"({"favoriteQueue":[]})"},
      {"empty", ""},
      {"deeply nested", std::string(100000, '[') + std::string(100000, ']')},
      {"not an object", "[1,2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A good file is loaded first, so there is state to lose when the bad text replaces it and
    // Load runs again.
    WriteQueueFile(R"({"windows":{"5":{"name":"Giữ"}}})");
    auto store = NewConfigStore(dir.path());
    WriteQueueFile(c.text);
    EXPECT_FALSE(store->Load());
    EXPECT_FALSE(store->SafeToSave());
    ASSERT_TRUE(store->GetAccount("5"));
    EXPECT_EQ(store->GetAccount("5")->name, "Giữ");
    // SafeToSave is false at this point, yet an explicit Save goes through and writes account 5
    // from memory over the bad text.
    ASSERT_TRUE(store->Save());
    EXPECT_EQ(ReadQueueFile()["windows"]["5"]["name"], "Giữ");
  }
}

TEST_F(StoreTest, FileFormatAndUnknownSettingsSurvive) {
  WriteQueueFile(R"({"favoriteQueue":["combo"],"windows":{"2":{"settings":{"zKey":"keep","muteAudio":"txt"}},"10":{}}})");
  auto store = NewConfigStore(dir.path());
  ASSERT_TRUE(store->Save());
  std::string text = *ReadFile(QueuePath());
  // rfind with position 0 equals 0 only if the text starts with the given prefix. The prefix pins
  // the one-space indentation and puts key "10" before "2": the file orders windows as strings,
  // while SortedAccounts orders them by number.
  EXPECT_EQ(text.rfind("{\n \"favoriteQueue\": [\n  \"combo\"\n ],\n \"windows\": {\n  \"10\": {\n   \"id\": \"10\",", 0), 0u)
      << text.substr(0, 200);
  auto doc = Json::parse(text);
  EXPECT_EQ(doc["windows"]["2"]["settings"]["zKey"], "keep");
  EXPECT_EQ(doc["windows"]["2"]["settings"]["muteAudio"], "txt");
  // A file that had no batch member does not gain one by being saved.
  EXPECT_FALSE(doc.contains("batch"));
  // Settings keys come out sorted.
  std::string prev;
  // The strict comparison starts from an empty string, so a repeated key would fail as well as a
  // misplaced one.
  for (auto& [k, v] : doc["windows"]["2"]["settings"].items()) {
    EXPECT_LT(prev, k);
    prev = k;
  }
}

TEST_F(StoreTest, GoldPasswordsAreProtectedOnDisk) {
  // A value protected with someone else's key: it must be kept byte for byte.
  ASSERT_GE(sodium_init(), 0);
  unsigned char otherKey[crypto_secretbox_KEYBYTES];
  randombytes_buf(otherKey, sizeof otherKey);
  // Layout of the box: nonce, then authentication tag, then the 3 encrypted bytes, 24 + 16 + 3 =
  // 43 in total. crypto_secretbox_easy writes tag and ciphertext together, hence the single output
  // pointer just past the nonce.
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + 3, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(box.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>("abc"), 3,
                        nonce, otherKey);
  // 43 bytes become 60 base64 characters plus the terminator, well inside the buffer;
  // sodium_bin2base64 aborts the program if the buffer is too small.
  char b64[256];
  sodium_bin2base64(b64, sizeof b64, nonce, box.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string foreign = std::string(kProtectedPrefix) + b64;

  WriteQueueFile(DumpJson(Json{{"windows",
                                {{"1", {{"goldPassword", "plain-old"}}}, {"2", {{"goldPassword", foreign}}}}},
                               {"batch", {{"goldPassword", "batchpw"}}}}));
  auto store = NewConfigStore(dir.path());
  EXPECT_EQ(store->GetAccount("1")->goldPassword, "plain-old");
  ASSERT_TRUE(store->Save());
  std::string text = *ReadFile(QueuePath());
  // Searching the whole text, not just the member, shows that the plain password is not left
  // elsewhere in the file.
  EXPECT_EQ(text.find("plain-old"), std::string::npos);
  EXPECT_EQ(text.find("batchpw"), std::string::npos);
  auto doc = Json::parse(text);
  EXPECT_TRUE(IsProtectedSecret(doc["windows"]["1"]["goldPassword"]));
  // This value cannot be opened with the store's own key, so it has to pass through load and save
  // unchanged; wrapping it again or blanking it would lose the other owner's password.
  EXPECT_EQ(doc["windows"]["2"]["goldPassword"], foreign);

  // A second store reads what the first one wrote, so the passwords must survive the trip through
  // the disk and not just through memory.
  auto again = NewConfigStore(dir.path());
  EXPECT_EQ(again->GetAccount("1")->goldPassword, "plain-old");
  EXPECT_EQ((*again->GetBatchJson())["goldPassword"], "batchpw");
}

TEST_F(StoreTest, LogListKeepsNewestAndSequenceKeepsRising) {
  auto store = NewConfigStore(dir.path());
  // Sequence numbers start at 1 while i starts at 0, so message m1200 has number 1201. The list
  // keeps 1000 entries, which leaves 202 to 1201; the newest 250 of those begin at 952.
  for (int i = 0; i < 1201; ++i) store->AppendLogNoFile("1", "A", "m" + std::to_string(i));
  auto logs = store->GetLogs(0, "all");
  ASSERT_EQ(logs.size(), 1000u);
  EXPECT_EQ(logs.front().seq, 202);
  EXPECT_EQ(logs.back().seq, 1201);
  auto recent = store->RecentLogs(250);
  ASSERT_EQ(recent.size(), 250u);
  EXPECT_EQ(recent.front().seq, 952);
  EXPECT_EQ(recent.back().message, "m1200");
  EXPECT_EQ(store->RecentLogs(5000).size(), 1000u);
  // Clearing empties the list but not the counter. A client that remembers 1201 as the last number
  // it saw would otherwise miss new entries numbered from 1 again.
  store->ClearLogs();
  EXPECT_TRUE(store->GetLogs(0, "").empty());
  EXPECT_TRUE(store->RecentLogs(250).empty());
  EXPECT_EQ(store->AppendLog("2", "B", "sau").seq, 1202);
  EXPECT_EQ(store->GetLogs(0, "1").size(), 0u);
  EXPECT_EQ(store->GetLogs(1201, "2").size(), 1u);
  EXPECT_NE(ReadFile(dir / kLogFileName)->find("] [B] sau\n"), std::string::npos);
}

TEST_F(StoreTest, SlowListenerMissesMessagesWithoutSlowingOthers) {
  auto store = NewConfigStore(dir.path());
  auto slow = store->Subscribe();
  auto fast = store->Subscribe();
  // The fast listener empties its queue after each message and so gets them all. The slow one
  // reads nothing during the loop: its queue fills with t0 to t63, and the 36 messages after that
  // are lost to it alone.
  int fastGot = 0;
  for (int i = 0; i < 100; ++i) {
    store->Broadcast("t" + std::to_string(i));
    if (fast->Pop(std::chrono::milliseconds(0))) ++fastGot;
  }
  EXPECT_EQ(fastGot, 100);
  int slowGot = 0;
  while (auto m = slow->Pop(std::chrono::milliseconds(0))) {
    // The first message out is t0, so a full queue turns away new messages and does not push out
    // old ones.
    if (slowGot == 0) {
      EXPECT_EQ(*m, R"({"type":"t0"})");
    }
    ++slowGot;
  }
  EXPECT_EQ(slowGot, 64);
  // Overflow does not end the subscription; once drained, the queue takes messages again.
  store->Broadcast("later");
  EXPECT_EQ(*slow->Pop(std::chrono::milliseconds(0)), R"({"type":"later"})");
  store->Unsubscribe(slow);
  EXPECT_TRUE(slow->Closed());
}

TEST_F(StoreTest, ReloadNeverDropsAConcurrentChange) {
  auto store = NewConfigStore(dir.path());
  // Gives the reloader a file to read from its first round on.
  ASSERT_TRUE(store->Save());
  std::atomic<bool> stop{false};
  std::thread reloader([&] {
    while (!stop) {
      store->Load();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // The change in memory and its save race with a Load about every 200 microseconds. A reload that
  // put an older file over a newer change would lose one of the 60 accounts; with the default
  // account the total has to be 61.
  for (int i = 0; i < 60; ++i) {
    AccountConfig a;
    a.id = "n" + std::to_string(i);
    ASSERT_TRUE(store->UpsertAccount(a));
  }
  stop = true;
  reloader.join();
  // One more load with no writer running, so the count also proves that the file holds every
  // account.
  store->Load();
  EXPECT_EQ(store->SortedAccounts().size(), 61u);
}

TEST_F(StoreTest, ConcurrentProcessesNeverCorruptTheFile) {
  {
    // Makes name and note agree before the first child starts, so the reader's check holds from
    // its very first read. The block also destroys this store before the forks.
    auto first = NewConfigStore(dir.path());
    AccountConfig a = *first->GetAccount("1");
    a.note = a.name;
    ASSERT_TRUE(first->UpsertAccount(a));
  }
  const int kProcs = 8, kSaves = 300;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child has to leave through _exit. Returning would make it run the rest of the test,
    // along with the destructors and exit handlers it inherited from the parent.
    if (pid == 0) {
      ConfigStore store(dir.path());
      store.Load();
      for (int i = 0; i < kSaves; ++i) {
        // Every document this process writes is self-consistent: name and note agree.
        std::string tag = "p" + std::to_string(p) + "-" + std::to_string(i);
        AccountConfig a = *store.GetAccount("1");
        a.name = tag;
        a.note = tag;
        // The queue holds 0 to 4 entries in turn, so documents differ in length and a short one
        // written over a longer one would leave a visible tail.
        a.queue.assign(static_cast<size_t>(i % 5), "bounty_only");
        (void)store.UpsertAccount(a);
      }
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  int reads = 0, running = kProcs;
  // Reading comes before counting, so the file is checked at least once even if the children
  // finish quickly. It must parse at every moment, not just at the end.
  while (running > 0) {
    auto text = ReadFile(QueuePath());
    ASSERT_TRUE(text);
    auto doc = ParseQueueState(*text);
    ASSERT_TRUE(doc) << doc.error().message;
    const auto& a = doc->windows.at("1");
    ASSERT_EQ(a.name, a.note);
    ++reads;
    running = 0;
    // waitpid returns 0 only for a child that still runs. For one collected in an earlier round it
    // returns -1, which also counts as finished.
    for (pid_t k : kids) running += ::waitpid(k, nullptr, WNOHANG) == 0 ? 1 : 0;
  }
  EXPECT_GT(reads, 0);
  auto final = ParseQueueState(*ReadFile(QueuePath()));
  ASSERT_TRUE(final);
  EXPECT_EQ(final->windows.at("1").name.rfind("p", 0), 0u);
  // No temporary files are left behind.
  int leftovers = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().find(".tmp") != std::string::npos) ++leftovers;
  EXPECT_EQ(leftovers, 0);
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

TEST_F(StoreTest, WrittenTextIsExactlyAnIndentedJsonDump) {
  QueueStateFile doc;
  AccountConfig a;
  // Covers the escapes a hand-made writer can get wrong: tab, quotes, a control byte, and
  // Vietnamese text that must stay as UTF-8.
  a.note = "tab\there \"quoted\" \x01 và tiếng Việt";
  a.autoclickPoints = {{100, 33.333, 30, "right"}, {0.5, 1e-3, 1000, "left"}};
  ensureAccountDefaults("2", a);
  a.settings["nested"] = SortedJson{{"b", SortedJson::array({1, 2.5, "x", nullptr, true})}, {"a", SortedJson::object()}};
  // Too large for 32 bits, so a narrowing on the way out would show.
  a.settings["bigNumber"] = 12345678901234LL;
  doc.windows["2"] = a;
  doc.windows["10"] = DefaultAccount();
  doc.favoriteQueue = Json::array({"combo"});
  doc.batch = Json{{"filePath", "nick_phu.txt"}, {"settings", {{"z", 1}, {"a", 2}}}};
  std::string text = SerializeQueueState(doc);
  auto parsed = ParseJson(text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  // Parsing and dumping again with indent 1 gives the reference text. One differing space, escape
  // or number format fails the test, whatever the content means.
  EXPECT_EQ(text, parsed->dump(1));
  // Broken UTF-8 never makes the file unreadable.
  doc.windows["2"].name = std::string("bad \xC3\x28 text");
  EXPECT_TRUE(ParseJson(SerializeQueueState(doc)).has_value());
}

// Messages of the store's log list that contain `part`.
std::vector<std::string> LogsWith(const ConfigStore& store, const std::string& part) {
  std::vector<std::string> out;
  for (const auto& e : store.GetLogs(0, ""))
    if (e.message.find(part) != std::string::npos) out.push_back(e.accountId + ": " + e.message);
  return out;
}

// Finds copies by their name, the state file's name followed by ".bad-". Directory order is
// unspecified, so callers check the count before they use the first entry.
std::vector<std::string> KeptAsideFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind(std::string(kQueueStateFileName) + ".bad-", 0) == 0)
      out.push_back(e.path().string());
  return out;
}

// The argument is pasted in as raw JSON, so a caller who wants a string must bring the quotes
// along: "3" with quotes is text, -1 is a number.
std::string ThreeAccounts(const std::string& secondQueueIndex) {
  return R"({"favoriteQueue":[],"windows":{"1":{"name":"Một","queue":["combo"]},)"
         R"("2":{"name":"Hai","queueIndex":)" + secondQueueIndex + R"(,"queue":["bounty_only"],"goldLimit":7},)"
         R"("3":{"name":"Ba"}}})";
}

TEST_F(StoreTest, UnreadableFilesAreKeptAsideBeforeTheyAreReplaced) {
  const std::string good = ThreeAccounts("1");
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"not JSON", "hello, this is not JSON"},
      {"wrong top-level type", R"(["windows"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    const std::string path = base / kQueueStateFileName;
    ASSERT_TRUE(WriteFileAtomic(path, c.text));
    auto store = NewConfigStore(base.path());
    auto kept = KeptAsideFiles(base.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(store->KeptAsidePath(), kept[0]);
    // The copy must be the user's bytes as they were, since it is the only way back once a save
    // has replaced the original.
    EXPECT_EQ(*ReadFile(kept[0]), c.text);
    EXPECT_EQ(LogsWith(*store, kept[0]).size(), 1u);
    // A reload of the same bad file makes no second copy and logs nothing new.
    store->Load();
    EXPECT_EQ(KeptAsideFiles(base.path()).size(), 1u);
    EXPECT_EQ(LogsWith(*store, kept[0]).size(), 1u);
    // Only now may a save replace it, and the copy stays.
    AccountConfig a;
    a.name = "Mới";
    ASSERT_TRUE(store->UpsertAccount(a));
    EXPECT_TRUE(ParseJson(*ReadFile(path)).has_value());
    EXPECT_EQ(*ReadFile(kept[0]), c.text);
  }
}

TEST_F(StoreTest, AFileThatCannotBeReadNorCopiedIsNeverReplaced) {
  WriteQueueFile("not JSON");
  // A quiet store (a worker's) keeps no copy, so it must not write over the file at all.
  ConfigStore store(dir.path(), StoreNotices::Quiet);
  store.Load();
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(*ReadFile(QueuePath()), "not JSON");
}

TEST_F(StoreTest, WrongFieldsFallBackOneByOneAndAreLoggedOnce) {
  struct Case {
    const char* name;
    std::string queueIndex;
  };
  // The second value is 2^64 - 1, which a careless cast to a signed type would turn into -1. Each
  // case must cost account 2 its queueIndex and nothing else: name, goldLimit and queue stay, as
  // do the neighbours.
  const Case cases[] = {
      {"text instead of a number", R"("3")"},
      {"beyond the signed range", "18446744073709551615"},
      {"a list", "[3]"},
      {"before the first job", "-1"},
      {"the lowest signed value", "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    ASSERT_TRUE(WriteFileAtomic(base / kQueueStateFileName, ThreeAccounts(c.queueIndex)));
    auto store = NewConfigStore(base.path());
    EXPECT_TRUE(store->SafeToSave());
    EXPECT_EQ(Ids(*store), (std::vector<std::string>{"1", "2", "3"}));
    auto two = store->GetAccount("2");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->queueIndex, 0);
    EXPECT_EQ(two->name, "Hai");
    EXPECT_EQ(two->goldLimit, 7);
    EXPECT_EQ(two->queue, std::vector<std::string>{"bounty_only"});
    EXPECT_EQ(store->GetAccount("1")->queue, std::vector<std::string>{"combo"});
    auto logged = LogsWith(*store, "queueIndex");
    ASSERT_EQ(logged.size(), 1u);
    // LogsWith puts the account id before the message, so this checks that the entry is filed
    // under account 2.
    EXPECT_EQ(logged[0].rfind("2: ", 0), 0u) << logged[0];
    store->Load();
    EXPECT_EQ(LogsWith(*store, "queueIndex").size(), 1u);
    // One wrong field does not make the file unreadable, so no copy is set aside.
    EXPECT_TRUE(KeptAsideFiles(base.path()).empty());
  }
}

// The memory cap is kept as the user set it, written only when set, and read with the same
// per-field tolerance as the other members.
TEST_F(StoreTest, MemoryCapIsStoredOnlyWhenSet) {
  struct Case {
    const char* name;
    const char* stored;  // the member's text in the file, or empty for none
    int64_t want;
    bool logged;
  };
  // A number out of range is silently moved to the nearest bound: -5 becomes 0, and 99999999
  // becomes the maximum. Only a value of the wrong type is logged, and it falls back to 0.
  const Case cases[] = {
      {"absent", "", 0, false},
      {"a cap", "300", 300, false},
      {"below zero", "-5", 0, false},
      {"beyond the largest", "99999999", RAM_LIMIT_MAX_MB, false},
      {"text instead of a number", R"("300")", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    // An empty `stored` leaves the member out altogether. Otherwise it brings its own leading
    // comma, because it is pasted in right after goldLimit.
    std::string member = *c.stored ? std::string(R"(,"ramLimitMb":)") + c.stored : "";
    ASSERT_TRUE(WriteFileAtomic(base / kQueueStateFileName,
                                R"({"favoriteQueue":[],"windows":{"1":{"name":"A","goldLimit":7)" + member + "}}}"));
    auto store = NewConfigStore(base.path());
    auto a = store->GetAccount("1");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ramLimitMb, c.want);
    EXPECT_EQ(a->goldLimit, 7);
    EXPECT_EQ(LogsWith(*store, "ramLimitMb").size(), c.logged ? 1u : 0u);
    ASSERT_TRUE(store->UpsertAccount(*a));
    Json file = Json::parse(*ReadFile(base / kQueueStateFileName));
    // 0 stands for no cap, so the upsert also removes a stored -5 or "300" text from the file.
    if (c.want > 0) EXPECT_EQ(file["windows"]["1"]["ramLimitMb"], c.want);
    else EXPECT_FALSE(file["windows"]["1"].contains("ramLimitMb"));
  }
}

TEST_F(StoreTest, UnknownMembersSurviveASave) {
  WriteQueueFile(R"({"favoriteQueue":[],"windows":{"1":{"name":"A","futureField":{"x":[1,2]},)"
                 R"("queueIndex":1}},"futureTop":"giữ"})");
  auto store = NewConfigStore(dir.path());
  // A form sends only the members it knows; the unknown ones stay with the record.
  AccountConfig edited = *store->GetAccount("1");
  edited.extra = Json::object();
  edited.name = "B";
  ASSERT_TRUE(store->UpsertAccount(edited));
  Json file = ReadQueueFile();
  EXPECT_EQ(file["futureTop"], "giữ");
  // The edited record was sent with empty extras, so the field can only have come from the record
  // the store already held.
  EXPECT_EQ(file["windows"]["1"]["futureField"], (Json{{"x", {1, 2}}}));
  EXPECT_EQ(file["windows"]["1"]["name"], "B");
  EXPECT_EQ(file.items().begin().key(), "favoriteQueue");
}

TEST_F(StoreTest, TwoThousandAccountsWithOneBadFieldLoadAndSave) {
  Json doc{{"favoriteQueue", Json::array()}, {"windows", Json::object()}};
  for (int i = 1; i <= 2000; ++i)
    doc["windows"][std::to_string(i)] = Json{{"name", "TK " + std::to_string(i)}, {"queueIndex", i % 5}};
  // Text where a bool belongs, in one record out of 2000. It must cost that field alone and one
  // log line; 1499 still has 1499 % 5 = 4.
  doc["windows"]["1500"]["queueActive"] = "yes";
  WriteQueueFile(DumpJson(doc));
  auto store = NewConfigStore(dir.path());
  ASSERT_EQ(store->SortedAccounts().size(), 2000u);
  EXPECT_EQ(store->GetAccount("1499")->queueIndex, 4);
  EXPECT_FALSE(store->GetAccount("1500")->queueActive);
  EXPECT_EQ(LogsWith(*store, "queueActive").size(), 1u);
  ASSERT_TRUE(store->Save());
  Json file = ReadQueueFile();
  EXPECT_EQ(file["windows"].size(), 2000u);
  EXPECT_EQ(file["windows"]["2000"]["name"], "TK 2000");
}

// A value `levels` lists deep.
SortedJson Nested(int levels) {
  // Nested(0) is the bare number and Nested(2) is [[1]], so the argument is the depth the value
  // adds to its place in the file.
  SortedJson v = 1;
  for (int i = 0; i < levels; ++i) v = SortedJson::array({v});
  return v;
}

TEST_F(StoreTest, ValuesTooDeepForTheFileAreRefusedWhenTheyComeIn) {
  auto store = NewConfigStore(dir.path());
  ASSERT_TRUE(store->Save());
  const std::string before = *ReadFile(QueuePath());
  // The file holds top object, windows, record and settings around the value: four levels.
  AccountConfig deep;
  deep.name = "Sâu";
  deep.settings = DefaultAccountSettings();
  // 4 levels around the value plus kMaxJsonDepth - 3 gives one level too many.
  deep.settings["nested"] = Nested(kMaxJsonDepth - 3);
  auto refused = store->UpsertAccount(deep);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("lồng nhau quá sâu"), std::string::npos);
  // The refusal has to come before memory or disk is touched. A deep value accepted into memory
  // would end up in a file that no longer loads.
  EXPECT_EQ(*ReadFile(QueuePath()), before);
  EXPECT_EQ(store->SortedAccounts().size(), 1u);

  AccountConfig extraDeep;
  // Extras sit directly in the record, so only three levels surround them: 3 + kMaxJsonDepth - 2
  // is again one too many.
  extraDeep.extra["other"] = Json(Nested(kMaxJsonDepth - 2));
  EXPECT_FALSE(store->UpsertAccount(extraDeep));
  EXPECT_FALSE(store->SetBatchJson(Json{{"settings", Json(Nested(kMaxJsonDepth))}}));

  // One level less fits, and the file it makes loads again.
  deep.settings["nested"] = Nested(kMaxJsonDepth - 4);
  ASSERT_TRUE(store->UpsertAccount(deep));
  ConfigStore again(dir.path());
  EXPECT_TRUE(again.Load());
  EXPECT_EQ(again.SortedAccounts().size(), 2u);
}

// Writes beyond `room` bytes fail while it lives, as on a full disk; root is not exempt.
class FullDisk {
 public:
  // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG and the store sees an ordinary error.
  explicit FullDisk(rlim_t room = 16) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    small.rlim_cur = room;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FullDisk() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

TEST_F(StoreTest, AFailedSaveIsAnErrorLoggedOnceAndItsChangeSurvivesAReload) {
  auto store = NewConfigStore(dir.path());
  ASSERT_TRUE(store->Save());
  AccountConfig a = *store->GetAccount("1");
  {
    FullDisk full;
    a.name = "Chưa lưu";
    auto r = store->UpsertAccount(a);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("Không lưu được"), std::string::npos);
    a.goldLimit = 5;
    EXPECT_FALSE(store->UpsertAccount(a));
    EXPECT_FALSE(store->Save());
  }
  // Three saves failed for the same cause, but the log gets a single entry.
  EXPECT_EQ(LogsWith(*store, "Không lưu được").size(), 1u);
  // Another process writes the file meanwhile; the reload keeps the unsaved change and says so.
  WriteQueueFile(R"({"windows":{"1":{"name":"Từ tiến trình khác"}}})");
  store->Load();
  // The unsaved change outranks the newer file. Taking the file here would throw away an edit the
  // user was told is not saved yet.
  EXPECT_EQ(store->GetAccount("1")->name, "Chưa lưu");
  EXPECT_EQ(LogsWith(*store, "chưa lưu được").size(), 1u);
  ASSERT_TRUE(store->Save());
  EXPECT_EQ(ReadQueueFile()["windows"]["1"]["name"], "Chưa lưu");
  // Saved: the next reload takes the file as usual.
  WriteQueueFile(R"({"windows":{"1":{"name":"Từ tiến trình khác"}}})");
  store->Load();
  EXPECT_EQ(store->GetAccount("1")->name, "Từ tiến trình khác");
}

// A change too large for the room left: every later save, whatever it is for, writes it too and
// fails, until the change is dropped; then the file on disk is the document again and saves work.
TEST_F(StoreTest, AChangeThatCannotFitFailsEverySaveUntilItIsDropped) {
  auto store = NewConfigStore(dir.path());
  ASSERT_TRUE(store->Save());
  // The room is the present size plus 4096 bytes. The 16384-byte note cannot fit, while a new
  // goldLimit can, so the same limit serves both halves of the test.
  const size_t onDisk = ReadFile(QueuePath())->size();
  {
    FullDisk room(onDisk + 4096);
    AccountConfig big = *store->GetAccount("1");
    big.note = std::string(16 << 10, 'n');
    auto r = store->UpsertAccount(big);
    ASSERT_FALSE(r);
    for (const char* part : {"Không lưu được", "vẫn còn trong bộ nhớ", "mọi lần lưu sau cũng sẽ thất bại",
                             "giải phóng chỗ trống", "Bỏ thay đổi chưa lưu"})
      EXPECT_NE(r.error().message.find(part), std::string::npos) << part << " in " << r.error().message;
    ASSERT_TRUE(store->UnsavedChange().has_value());
    EXPECT_FALSE(store->UnsavedChange()->empty());
    AccountConfig other;
    other.name = "Hai";
    EXPECT_FALSE(store->UpsertAccount(other)) << "a small change of another account still writes the big one";

    ASSERT_TRUE(store->DiscardUnsaved());
    EXPECT_FALSE(store->UnsavedChange().has_value());
    // Account "Hai" also entered memory through its failed upsert, so dropping has to remove it
    // along with the large note.
    EXPECT_EQ(Ids(*store), std::vector<std::string>{"1"});
    EXPECT_EQ(store->GetAccount("1")->note, "");
    AccountConfig fits = *store->GetAccount("1");
    fits.goldLimit = 9;
    EXPECT_TRUE(store->UpsertAccount(fits)) << "under the same room";
  }
  EXPECT_EQ(ReadQueueFile()["windows"]["1"]["goldLimit"], 9);
  auto advice = LogsWith(*store, "Bỏ thay đổi chưa lưu");
  ASSERT_EQ(advice.size(), 1u) << "logged once for one cause";
  EXPECT_NE(advice[0].find("mọi lần lưu sau"), std::string::npos) << advice[0];
  EXPECT_EQ(LogsWith(*store, "Đã bỏ thay đổi chưa lưu").size(), 1u);
}

// Dropping takes the file as it is on disk then: another process's version, the default account
// when there is no file, and nothing at all (the change stays) when the file cannot be read.
TEST_F(StoreTest, DroppingAnUnsavedChangeTakesTheFileAsItIsOnDisk) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool dropped;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"another process's version", R"({"windows":{"4":{"name":"Bốn"}}})", true, {"4"}},
      {"no file yet", std::nullopt, true, {"1"}},
      {"a file that does not parse", "{ cut sho", false, {"1", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    auto store = NewConfigStore(base.path());
    {
      // No file exists yet and this save fails, so accounts 1 and 2 exist only in memory when the
      // block ends.
      FullDisk full;
      AccountConfig two;
      two.name = "Hai";
      ASSERT_FALSE(store->UpsertAccount(two));
    }
    // Written after the failure, the way another process would do it. With an unreadable file the
    // discard reports an error and keeps both accounts, as there is nothing to replace them with.
    if (c.file) {
      ASSERT_TRUE(WriteFileAtomic(base / kQueueStateFileName, *c.file));
    }
    auto r = store->DiscardUnsaved();
    EXPECT_EQ(r.has_value(), c.dropped);
    EXPECT_EQ(Ids(*store), c.ids);
    EXPECT_EQ(store->UnsavedChange().has_value(), !c.dropped);
    if (c.file) {
      EXPECT_EQ(*ReadFile(base / kQueueStateFileName), *c.file) << "dropping writes nothing";
    }
  }
}

TEST_F(StoreTest, ABaseFolderThatCannotBeWrittenIsReported) {
  ASSERT_TRUE(WriteFileAtomic(dir / "plain-file", "x"));
  struct Case {
    const char* name;
    std::string base;
  };
  // These paths fail by their shape and not by permissions, so the test also works as root: a
  // regular file cannot contain a folder, and 5000 characters exceed the Linux limit for a name.
  const Case cases[] = {
      {"under a regular file", dir / "plain-file/base"},
      {"a regular file", dir / "plain-file"},
      {"too long", dir.path() + "/" + std::string(5000, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = NewConfigStore(c.base);
    store->ReportIfBaseNotWritable();
    EXPECT_EQ(LogsWith(*store, "không ghi được").size(), 1u);
    EXPECT_FALSE(store->Save());
  }
  // Counter-check: a writable folder must not produce the entry.
  auto fine = NewConfigStore(dir.path());
  fine->ReportIfBaseNotWritable();
  EXPECT_TRUE(LogsWith(*fine, "không ghi được").empty());
}

TEST_F(StoreTest, OrphanTempFilesOfCutShortSavesAreRemovedAtStart) {
  // Temporary names end in a process id and a number. The store decides by that id: this process
  // is alive, so its file stays, while the one with an impossible id and the one with no id are
  // removed.
  const std::string live = QueuePath() + ".tmp." + std::to_string(::getpid()) + ".7";
  const std::string dead = QueuePath() + ".tmp.999999999.5";  // beyond any pid the kernel hands out
  const std::string plain = QueuePath() + ".tmp";
  // Has the same shape but belongs to another file, so the clean-up must leave it alone.
  const std::string other = dir / "other.json.tmp.1.1";
  for (const auto& p : {live, dead, plain, other}) ASSERT_TRUE(WriteFileAtomic(p, "{"));
  auto store = NewConfigStore(dir.path());
  EXPECT_FALSE(FileExists(dead));
  EXPECT_FALSE(FileExists(plain));
  EXPECT_TRUE(FileExists(live));  // a save of a running process may be between write and rename
  EXPECT_TRUE(FileExists(other));
}

}  // namespace
}  // namespace vesk
