import test from 'node:test';
import assert from 'node:assert/strict';
import { pendingPhase } from '../../../assets/bot/modes/pending.js';

// The worker ends a job when its phase carries these words; a job the bot lacks must end so the
// queue goes on to the next one.
test('a job the bot does not have yet answers a stop the worker counts as the end', () => {
  const phase = pendingPhase('Nhiệm vụ chính / phụ');
  const lower = phase.toLowerCase();
  assert.ok(phase.startsWith('⛔ [Nhiệm vụ chính / phụ]'));
  for (const words of ['không còn nhiệm vụ', 'dừng chế độ', 'đã dừng']) assert.ok(lower.includes(words), words);
  assert.ok(!lower.includes('đang làm nốt'));
});
