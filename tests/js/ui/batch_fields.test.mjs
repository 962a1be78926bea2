// The batch panel's pure helpers: the alt count and the detail fields of a job.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { countAltLines, getBatchFieldsForMode } from '../../../assets/ui/batch_panel.js';
import { ALL_JOBS } from '../../../assets/ui/job_catalog.js';

test('the alt count follows the list format', () => {
  const cases = [
    ['a|1\nA|2\n# b|3\n', 1],
    ['user pass\n', 1],
    ['u1\tp 1\nu2:p2\n// x|y\n\n', 2],
    ['only\n|p\nu|\n', 0],
  ];
  for (const [text, want] of cases) assert.equal(countAltLines(text), want, JSON.stringify(text));
});

test('combo shows the match-board fields then the bounty fields, each key once', () => {
  const xcds = ALL_JOBS.find((j) => j.id === 'xcds_only');
  const bounty = ALL_JOBS.find((j) => j.id === 'bounty_only');
  const saved = [xcds.fields, bounty.fields];
  try {
    xcds.fields = [{ key: 'xcdsA', type: 'checkbox', label: 'A' }, { key: 'shared', type: 'number', label: 'S' }];
    bounty.fields = [{ key: 'flagIndex', type: 'select', label: 'F' }, { key: 'shared', type: 'number', label: 'S2' }];
    assert.deepEqual(getBatchFieldsForMode('combo').map((f) => f.key), ['xcdsA', 'shared', 'flagIndex']);
    assert.deepEqual(getBatchFieldsForMode('bounty_only').map((f) => f.key), ['flagIndex', 'shared']);
    assert.deepEqual(getBatchFieldsForMode('tru_ma_only'), []);
  } finally {
    [xcds.fields, bounty.fields] = saved;
  }
});
