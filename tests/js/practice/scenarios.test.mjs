// Scenario keys: the characters' level has one key, `charLevel`; `level` is read as that key
// when `charLevel` is not given, so older links and tests keep their meaning.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';
import { createPracticeWorld } from '../../../practice/index.js';

const levelsOf = (scenario, params) => {
  const world = createPracticeWorld({ clock: createVirtualClock(), scenario, seed: 3, params });
  return [...new Set([...world.server.characters.values()].map((ch) => ch.level))].sort((a, b) => a - b);
};

const OWN = levelsOf('normal', {});

const cases = [
  { name: 'the quick preset sets every character\'s level', scenario: 'quick', params: {}, want: [90] },
  { name: 'charLevel 0 keeps the characters\' own levels', scenario: 'quick', params: { charLevel: 0 }, want: OWN },
  { name: 'level alone is read as charLevel', scenario: 'quick', params: { level: 85 }, want: [85] },
  { name: 'level 0 alone keeps the own levels too', scenario: 'quick', params: { level: 0 }, want: OWN },
  { name: 'charLevel wins over level', scenario: 'quick', params: { level: 85, charLevel: 70 }, want: [70] },
  { name: 'the alias is read from a page address', scenario: 'normal', params: new URLSearchParams('level=60'), want: [60] },
];

for (const c of cases) {
  test(c.name, () => {
    assert.ok(OWN.length > 1 && !OWN.includes(90), `own levels ${OWN}`);
    assert.deepEqual(levelsOf(c.scenario, c.params), c.want);
  });
}
