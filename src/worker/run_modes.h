#pragma once
// Which job a worker runs or shows, and when a running job counts as finished.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "launcher/account.h"

namespace vesk {

inline constexpr const char* SOUL_MODE = "soul_vip_only";

// The queue's distinct catalogue job ids, first occurrence kept, in order.
std::vector<std::string> ValidQueue(const std::vector<std::string>& queue);

// `main_and_side` narrowed by the settings' questMainSideMode; other modes unchanged.
std::string RefineQuestMode(const std::string& mode, const SortedJson& settings);

// The mode the bot should run (running) or the interface shows (nothing runs), or "".
std::string EffectiveRunMode(const std::vector<std::string>& queue, int64_t queueIndex, bool queueActive,
                             const std::string& runMode, bool running, const SortedJson& settings);

// The words the bot puts in the phase of a job it has no step for (assets/bot/services/job_end.js).
inline constexpr const char* UNAVAILABLE_PHASE_MARK = "chưa có trong bản bot hiện tại";

// Whether the phase says the job is not available in this bot: the job ends, but is not done.
bool IsUnavailablePhase(const std::string& phase);

// Whether the phase carries the bot's stop mark "⛔": a job that ends on it stopped by itself, it
// did not finish.
bool IsStopPhase(const std::string& phase);

// The phase without its stop mark, trimmed: the reason a stopped job gives.
std::string StopReason(const std::string& phase);

// Whether the job's own evidence of a finished day holds even though the phase carries a stop
// mark (the catalogue's `doneDespiteStop`): a loop job marks the end of today's round with "⛔"
// as well, a quest line its empty book.
bool FinishedDespiteStopMark(const std::string& mode, const std::string& phase, const Json& stats);

// The stop a job's statistics name when they tell a stop from a finish (the catalogue's
// `statsStop`; pet fusion: a stop reason without `done`), else "": such a job's phase says
// "Đã dừng" either way.
std::string StatsStopReason(const std::string& mode, const Json& stats);

// True when the job's end rule in the catalogue holds over the phase text and the statistics,
// or the phase says the bot does not have the job (which ends every catalogue job).
bool JobDoneSignal(const std::string& mode, const std::string& phase, const Json& stats);

}  // namespace vesk

namespace vesk {
// The catalogue label of a mode; "" for an id outside the catalogue.
std::string ModeLabel(const std::string& mode);
}  // namespace vesk
