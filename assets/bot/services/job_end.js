// How a job ended, in the words the step result carries to the worker: "done" when it did what
// it was asked or nothing is left for it today, "stopped" when it could not go on. The worker
// takes this word over any reading of the phase.
export const jobEnd = (done, reason) => ({ outcome: done ? 'done' : 'stopped', reason: String(reason ?? '') });

/** A stopped job's step answer: its end phase with how it ended. */
export const endAnswer = (phase, done, reason) => ({ phase, outcome: jobEnd(done, reason) });
