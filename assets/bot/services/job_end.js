// How a job ended, in the words the step result carries to the worker: "done" when it did what
// it was asked or nothing is left for it today, "stopped" when it could not go on. The worker
// takes this word over any reading of the phase.
export const jobEnd = (done, reason) => ({ outcome: done ? 'done' : 'stopped', reason: String(reason ?? '') });

/** A stopped job's step answer: its end phase with how it ended. */
export const endAnswer = (phase, done, reason) => ({ phase, outcome: jobEnd(done, reason) });

// The words a job the bot cannot run answers with. The worker reads them as "this job is not
// available": the job ends under any done-test and the queue moves on, but it is never counted
// as finished. Keep in step with UNAVAILABLE_PHASE_MARK in src/worker/run_modes.h.
export const UNAVAILABLE_MARK = 'chưa có trong bản bot hiện tại';

export const unavailablePhase = (label) =>
  `⛔ [${label}] Việc này ${UNAVAILABLE_MARK} -> bỏ qua việc này, không tính là đã xong; hàng đợi chạy tiếp việc sau.`;

export const isUnavailablePhase = (phase) => typeof phase === 'string' && phase.includes(UNAVAILABLE_MARK);
