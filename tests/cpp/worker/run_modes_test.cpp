// Which mode runs or shows, and the finish test of each job.
#include "worker/run_modes.h"

#include <gtest/gtest.h>

#include "worker/text_case.h"

namespace vesk {
namespace {

// Pins the folding that the phase texts rely on: capitals with Vietnamese marks become their small
// forms, while symbols, digits, underscores and bytes that are not valid UTF-8 come through
// unchanged.
TEST(LowerUnicode, FoldsVietnameseCapitalsAndLeavesTheRest) {
  EXPECT_EQ(LowerUnicode("ĐĂNG NHẬP THẤT BẠI"), "đăng nhập thất bại");
  EXPECT_EQ(LowerUnicode("HẾT LƯỢT LÀM MỚI BẢNG"), "hết lượt làm mới bảng");
  // Mixes letters from different Unicode blocks: Ơ and Ư lie outside Latin-1, while À, É, Î, Õ and
  // Ü lie inside it, so a fold that covers only one block fails here.
  EXPECT_EQ(LowerUnicode("ƠƯ ÀÉÎÕÜ IP_LIMIT"), "ơư àéîõü ip_limit");
  EXPECT_EQ(LowerUnicode("⛔ Đã dừng ∥ x"), "⛔ đã dừng ∥ x");
  // 0xff can't occur in UTF-8, and 0xc3 opens a two-byte letter that "B" does not complete. Both
  // bytes must stay, and the "B" after them must still be folded rather than swallowed as the
  // second half of a letter. The literal is split because B is a hex digit and would otherwise be
  // read as part of the \xc3 escape.
  EXPECT_EQ(LowerUnicode(std::string("A\xff\xc3") + "B"), std::string("a\xff\xc3") + "b");
}

// The table fixes an order of precedence. A running single mode wins while the queue is inactive,
// an active queue answers with its entry, and when idle the runMode is shown only if the queue
// holds it. Invalid and repeated entries go before the index is applied: {nope, bounty_only,
// bounty_only, combo} shrinks to {bounty_only, combo}, so index 1 gives combo, where the raw list
// would have given bounty_only.
TEST(EffectiveRunMode, Cases) {
  SortedJson none = SortedJson::object();
  // Refines main_and_side alone into side_only; the other rows pass an empty object and keep their
  // mode as it is.
  SortedJson side = {{"questMainSideMode", "side_only"}};
  // A value that names no known refinement must not leak out as a mode, so main_and_side stands.
  SortedJson junk = {{"questMainSideMode", "everything"}};
  struct Case {
    const char* name;
    std::vector<std::string> queue;
    // Signed and unchecked on purpose: 9 on a two-entry queue means its last entry, and -3 means
    // its first.
    int64_t index;
    // Separate from running: a queue can be active while nothing runs, and its entry is then still
    // the one shown.
    bool active;
    std::string runMode;
    bool running;
    SortedJson settings;
    // An empty string means there is no mode to run or show, as with an empty queue when nothing
    // runs or when the runMode is invalid.
    std::string want;
  } cases[] = {
      {"single mode runs", {"bounty_only"}, 0, false, "xcds_only", true, none, "xcds_only"},
      {"queue entry at index", {"bounty_only", "xcds_only"}, 1, true, "bounty_only", true, none, "xcds_only"},
      {"index past the end clamps", {"bounty_only", "xcds_only"}, 9, true, "", true, none, "xcds_only"},
      {"negative index clamps", {"bounty_only", "xcds_only"}, -3, true, "", true, none, "bounty_only"},
      {"soul entry runs the first other", {"xcds_only", "soul_vip_only", "merchant_only"}, 1, true, "", true, none,
       "xcds_only"},
      {"queue of only soul", {"soul_vip_only"}, 0, true, "", true, none, "soul_vip_only"},
      {"idle shows runMode absent from queue as the entry", {"bounty_only"}, 0, false, "xcds_only", false, none,
       "bounty_only"},
      {"idle shows runMode found in queue", {"bounty_only", "xcds_only"}, 0, false, "xcds_only", false, none,
       "xcds_only"},
      {"invalid and repeated entries dropped", {"nope", "bounty_only", "bounty_only", "combo"}, 1, true, "", true,
       none, "combo"},
      {"main_and_side refined", {"main_and_side"}, 0, true, "", true, side, "side_only"},
      {"unknown refinement keeps main_and_side", {}, 0, false, "main_and_side", true, junk, "main_and_side"},
      {"active queue while nothing runs shows the entry", {"bounty_only", "xcds_only"}, 1, true, "bounty_only",
       false, none, "xcds_only"},
      {"running with an invalid runMode takes the entry", {"bounty_only", "xcds_only"}, 1, false, "dance", true,
       none, "xcds_only"},
      {"no queue, running single", {}, 0, true, "herb_only", true, none, "herb_only"},
      {"no queue, nothing runs", {}, 0, false, "herb_only", false, none, ""},
      {"invalid runMode", {}, 0, false, "dance", true, none, ""},
  };
  for (const auto& c : cases) {
    // All rows fail on the same source line, so the trace is what names the row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EffectiveRunMode(c.queue, c.index, c.active, c.runMode, c.running, c.settings), c.want);
  }
}

// Each mode has its own end test, so the same phase can end one job and not another. Words that
// say work goes on outweigh an end word: a bounty phase with "hết lượt làm mới bảng" is not done
// while it also says "đang làm nốt NV", and a palace phase with the stop mark is not done while
// aptitude is being raised. Most rows vary the capitals, but the "Hoàn tất" test for the match
// board is case-sensitive.
TEST(JobDoneSignal, Cases) {
  Json none = Json::object();
  // Ends tru_ma_only whatever the phase says, but not than_tu_only, although both are loop quests:
  // each reads its own statistics.
  Json truMa = {{"otherQuests", {{"truMa", {{"finished", true}}}}}};
  // The reason has to be non-empty; a later row with an empty stopReason is not done.
  Json merchantStop = {{"merchant", {{"stopReason", "hết vàng"}}}};
  Json fusionDone = {{"petFusion", {{"done", true}}}};
  // A stop reason ends pet fusion even while done is false.
  Json fusionReason = {{"petFusion", {{"done", false}, {"stopReason", "thiếu pet"}}}};
  // A value of the wrong type must count as not done rather than break the lookup.
  Json fusionNotObject = {{"petFusion", true}};
  struct Case {
    const char* name;
    const char* mode;
    const char* phase;
    Json stats;
    bool want;
  } cases[] = {
      {"bounty refresh limit in capitals", "bounty_only", "Bảng: HẾT LƯỢT LÀM MỚI BẢNG", none, true},
      {"bounty still finishing a quest", "bounty_only", "hết lượt làm mới bảng, ĐANG LÀM NỐT NV", none, false},
      {"bounty ceiling", "bounty_only", "đã chạm trần làm mới bảng", none, true},
      {"bounty working", "bounty_only", "Đang săn quái", none, false},
      {"quest blocked and stopped", "side_only", "Tạm bị chặn … Đã dừng", none, true},
      {"quest none left", "main_only", "Không còn nhiệm vụ, dừng chế độ", none, true},
      {"quest blocked only", "main_and_side", "tạm bị chặn", none, false},
      {"tru ma by stats", "tru_ma_only", "đang đi", truMa, true},
      {"than tu ignores tru ma stats", "than_tu_only", "đang đi", truMa, false},
      {"than tu by phase", "than_tu_only", "ĐÃ XONG VÒNG", none, true},
      {"xcds is case-sensitive", "xcds_only", "hoàn tất đại tiêu trừ", none, false},
      {"xcds done", "combo", "Hoàn tất Đại Tiêu Trừ", none, true},
      {"merchant by stats", "merchant_only", "", merchantStop, true},
      {"merchant by stop mark", "merchant_only", "⛔ hết", none, true},
      {"fusion done", "pet_fusion_only", "", fusionDone, true},
      {"fusion stop reason", "pet_fusion_only", "", fusionReason, true},
      {"fusion ignores the phase", "pet_fusion_only", "⛔ Đã dừng", fusionNotObject, false},
      {"tower stopped", "hmt_tower_only", "Đã xong tháp", none, true},
      {"palace raising aptitude", "star_palace_only", "⛔ Đang tăng tư chất", none, false},
      {"palace waiting and off", "star_palace_only", "Đang chờ tu luyện, đang tắt", none, true},
      {"palace waiting only", "star_palace_only", "Đang chờ tu luyện", none, false},
      {"herb stopped", "herb_only", "ĐÃ DỪNG", none, true},
      {"bounty no refresh orders", "bounty_only", "HẾT LỆNH KỲ LÀM MỚI", none, true},
      {"bounty no search orders", "bounty_only", "Hết lệnh kỳ tìm nhiệm vụ", none, true},
      {"tru ma by phase", "tru_ma_only", "Đã xong vòng 10", none, true},
      {"tru ma level stop", "tru_ma_only", "⛔ [Trừ Ma] Cấp 45 ngoài khoảng yêu cầu 50+ của vòng Trừ Ma. Dừng chế độ Chỉ Trừ Ma.", none, true},
      {"than tu unknown answer stop", "than_tu_only", "⛔ [Thần Tu 10/10] Không tra/tính được đáp án đúng", none, true},
      {"tru ma child at work", "tru_ma_only", "[Trừ Ma 3/10] Săn Sói Xám", none, false},
      {"xcds needs both words", "xcds_only", "Hoàn tất lượt", none, false},
      {"merchant empty stop reason", "merchant_only", "đang đi", Json{{"merchant", {{"stopReason", ""}}}}, false},
      {"field boss stop mark", "field_boss_only", "⛔ hết lượt", none, true},
      {"star war done", "star_war_only", "ĐÃ XONG", none, true},
      {"palace waiting after done or stop", "star_palace_only", "ĐANG CHỜ TU LUYỆN (ĐÃ XONG/DỪNG)", none, true},
      {"palace stopped", "star_palace_only", "Đã dừng", none, true},
      {"soul stopped", "soul_vip_only", "⛔ hết vàng", none, true},
      {"craft working", "mystre_craft_only", "đang chế", none, false},
      {"unknown mode never", "dance_only", "⛔ đã dừng", none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JobDoneSignal(c.mode, c.phase, c.stats), c.want);
  }
}

// What the bot answers for a job it has no step for (assets/bot/services/job_end.js).
std::string StandInPhase(const std::string& label) {
  return "⛔ [" + label +
         "] Việc này chưa có trong bản bot hiện tại -> bỏ qua việc này, không tính là đã xong; hàng đợi chạy "
         "tiếp việc sau.";
}

// Every job ends on its stand-in phase, whatever its own test reads (statistics for pet fusion,
// "Hoàn tất" for the match board, "đã xong vòng" for the loop quests), so a queue never waits on it.
TEST(JobDoneSignal, EveryJobEndsOnItsStandInPhase) {
  // Stops the test if the catalogue changes size, so a job added or lost has to be noticed here,
  // and an empty catalogue can't let the loop below pass without checking anything.
  ASSERT_EQ(JobCatalogue().size(), 21u);
  for (const auto& job : JobCatalogue()) {
    SCOPED_TRACE(job.id);
    const std::string phase = StandInPhase(job.label);
    EXPECT_TRUE(IsUnavailablePhase(phase));
    // With empty statistics the phase alone must end the job.
    EXPECT_TRUE(JobDoneSignal(job.id, phase, Json::object()));
    // Statistics left from an earlier job do not change that.
    EXPECT_TRUE(JobDoneSignal(job.id, phase, Json{{"petFusion", {{"done", false}}}}));
  }
  EXPECT_FALSE(JobDoneSignal("dance_only", StandInPhase("x"), Json::object()));
  for (const char* real : {"⛔ [Thương Nhân] hết vàng", "Hoàn tất Đại Tiêu Trừ", "Bảng: hết lượt làm mới bảng"}) {
    EXPECT_FALSE(IsUnavailablePhase(real)) << real;
  }
}

// A combo hands over to the bounty board once the match board's day is finished, and ends when
// that board ends; the bounty words alone end nothing while rounds are still being played.
TEST(JobDoneSignal, ComboAndMatchBoard) {
  const Json none = Json::object();
  // This flag only opens the way for the bounty words in a combo; by itself it ends nothing. "Hết
  // Lệnh Kỳ làm mới!" is done with it set, but not with it false, absent or given as the text
  // "true". For xcds_only the bounty words count for nothing even when it is set.
  const Json finished = {{"xcds", {{"finishedAllToday", true}}}};
  const Json playing = {{"xcds", {{"finishedAllToday", false}}}};
  // The match board rows separate ends from pauses: a free round used up, no gold or an event that
  // is over ends the job, while an event not open yet, a retry in 40 seconds or a round being
  // closed must keep it alive.
  struct Case {
    const char* name;
    const char* mode;
    const char* phase;
    Json stats;
    bool want;
  } cases[] = {
      {"board done, bounty out of orders", "combo", "Hết Lệnh Kỳ làm mới!", finished, true},
      {"board done, bounty ceiling", "combo", "Đã chạm trần làm mới bảng 1000 lần/ngày", finished, true},
      {"board done, bounty working", "combo", "Đang săn quái", finished, false},
      {"board done, bounty finishing a quest", "combo", "hết lượt làm mới bảng, đang làm nốt NV", finished, false},
      {"rounds still played, bounty word", "combo", "Hết Lệnh Kỳ làm mới!", playing, false},
      {"no board statistics, bounty word", "combo", "Hết Lệnh Kỳ làm mới!", none, false},
      {"finished flag as text is not true", "combo", "Hết Lệnh Kỳ làm mới!", Json{{"xcds", {{"finishedAllToday", "true"}}}}, false},
      {"board's own end phase", "combo", "[Đại Tiêu Trừ] Hoàn tất 20/20 ván (Cao nhất: 900)", none, true},
      {"xcds day complete", "xcds_only", "[Đại Tiêu Trừ] Hoàn tất 3/3 ván (Cao nhất: 900)", none, true},
      {"xcds free round only", "xcds_only", "[Đại Tiêu Trừ] Đã xong ván miễn phí (1/20)", none, true},
      {"xcds out of gold", "xcds_only", "[Đại Tiêu Trừ] Hết vàng mua ván mới (4/20)", none, true},
      {"xcds event over", "xcds_only", "[Đại Tiêu Trừ] Sự kiện Đại Tiêu Trừ đã kết thúc (thời gian SK: x)", none, true},
      {"xcds no event data", "xcds_only",
       "[Đại Tiêu Trừ] Không tải được dữ liệu sự kiện Đại Tiêu Trừ (server không trả onXCDSGetData)", none, true},
      {"xcds gold ledger full", "xcds_only", "[Đại Tiêu Trừ] Sổ vàng chung đã chạm giới hạn", none, true},
      {"xcds not open yet waits", "xcds_only", "[Đại Tiêu Trừ] Sự kiện Đại Tiêu Trừ chưa mở (thời gian SK: x)", none,
       false},
      {"xcds start back-off waits", "xcds_only",
       "[Đại Tiêu Trừ] Không mở được ván Đại Tiêu Trừ sau 3 lần thử (x) (thử lại sau 40s)", none, false},
      {"xcds closing a round", "xcds_only", "[Đại Tiêu Trừ] Kết thúc ván (700 điểm) -> Chuẩn bị ván tiếp...", none,
       false},
      {"xcds ignores bounty words", "xcds_only", "Bảng: hết lượt làm mới bảng", finished, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JobDoneSignal(c.mode, c.phase, c.stats), c.want);
  }
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// The mark may stand at the start, in the middle or at the end, with or without the emoji
// variation selector after it. Taking it out must not leave a double space or a trailing one, and
// a text without the mark is still trimmed at both ends.
TEST(StopReason, TheMarkAndItsSpaceGo) {
  const std::pair<std::string, std::string> cases[] = {
      {"⛔ [Train Map] Đã dừng: hết vé", "[Train Map] Đã dừng: hết vé"},
      {"[Xủ Quẻ VIP] ⛔ chưa có VIP", "[Xủ Quẻ VIP] chưa có VIP"},
      {"🌱 [Trồng Trọt] ⛔️ Đã dừng: sức lực 10", "🌱 [Trồng Trọt] Đã dừng: sức lực 10"},
      {"[Tag] hết giờ ⛔", "[Tag] hết giờ"},
      {"  không có dấu  ", "không có dấu"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(StopReason(in), want) << in;
}

// A loop job marks the end of its day with the stop mark too, and a quest line its empty book; only
// their own evidence makes them done.
TEST(FinishedDespiteStopMark, OnlyALoopsFinishedDayOrAnEmptyQuestBook) {
  // The two loops disagree on purpose: with this one object tru_ma_only is done and than_tu_only
  // is not, which shows that neither reads the other's flag.
  const Json finished = {{"otherQuests", {{"truMa", {{"finished", true}}}, {"thanTu", {{"finished", false}}}}}};
  // Being done is narrower here than in JobDoneSignal, which also ends a job that merely gave up.
  // A level outside the range or quests that are blocked end the job there but are not a finished
  // day here. "Đã xong vòng" counts for the loop modes only, so the merchant row with the same
  // words stays false.
  struct Case {
    const char* mode;
    const char* phase;
    Json stats;
    bool want;
  } cases[] = {
      {"tru_ma_only", "⛔ [Trừ Ma] Đã hoàn thành vòng hôm nay 10/10", Json::object(), true},
      {"than_tu_only", "⛔ [Thần Tu] Đã xong vòng Thần Tu, chờ 10 phút mới nhận lại 3/3", Json::object(), true},
      {"tru_ma_only", "⛔ [Trừ Ma] Không tra được vòng Trừ Ma", finished, true},
      {"than_tu_only", "⛔ [Thần Tu] Không tra được vòng Thần Tu", finished, false},
      {"tru_ma_only", "⛔ [Trừ Ma] Cấp chưa đủ", Json::object(), false},
      {"merchant_only", "⛔ [Thương Nhân] Đã xong vòng thương nhân", finished, false},
      {"side_only", "⛔ [Nhiệm Vụ Phụ] Không còn nhiệm vụ phụ đang giữ sau 3 lần quét. Dừng chế độ riêng này.", Json::object(), true},
      {"main_and_side", "⛔ [Nhiệm Vụ Phụ] Nhiệm vụ đang giữ tạm bị chặn: \"Dâng Bảo Kiếm\" (tạm bị chặn farm). Đã dừng.", Json::object(), false},
  };
  // The rows have no names, so the mode and phase are printed to identify a failure.
  for (const auto& c : cases) EXPECT_EQ(FinishedDespiteStopMark(c.mode, c.phase, c.stats), c.want) << c.mode << " " << c.phase;
}

}  // namespace
}  // namespace vesk
