// The statistics tab's series: one value per local day of the range, whatever the stored rows skip.
import { test } from 'node:test';
import assert from 'node:assert/strict';

// Local days around a daylight-saving change; set before any date is made.
process.env.TZ = 'Europe/Berlin';
const { STATS_FIGURES, daysBetween, figureSeries, figureTotal, dayStart } = await import('../../../assets/ui/stats_data.js');

const fig = (key) => STATS_FIGURES.find((f) => f.key === key);

test('the days of a range step by the calendar, also across a clock change', () => {
  assert.deepEqual(daysBetween('2026-03-28', '2026-03-31'), ['2026-03-28', '2026-03-29', '2026-03-30', '2026-03-31']);
  assert.deepEqual(daysBetween('2026-12-30', '2027-01-02'), ['2026-12-30', '2026-12-31', '2027-01-01', '2027-01-02']);
  assert.deepEqual(daysBetween('x', '2026-01-01'), []);
  assert.equal(dayStart('2026-03-30') - dayStart('2026-03-29'), 23 * 3600, 'the short day is one point apart');
});

test('a figure reads its stored rows day by day with 0 on days with nothing stored', () => {
  const answer = {
    from: '2026-03-28', to: '2026-03-31',
    rows: [
      { day: '2026-03-28', questsDone: 4, rounds: 9, secondsInWorld: 90 },
      { day: '2026-03-31', questsDone: 2, rounds: 3, secondsInWorld: 600 },
    ],
  };
  const [x, y] = figureSeries(answer, fig('questsDone'));
  assert.deepEqual(x, ['2026-03-28', '2026-03-29', '2026-03-30', '2026-03-31'].map(dayStart));
  assert.deepEqual(y, [4, 0, 0, 2]);
  assert.deepEqual(figureSeries(answer, fig('secondsInWorld'))[1], [1.5, 0, 0, 10], 'time reads in minutes');
  const cases = [
    ['counts add up', 'questsDone', 4, 6],
    ['counts of the last day', 'questsDone', 1, 2],
    ['a daily best stays the best', 'rounds', 4, 9],
    ['minutes of the range', 'secondsInWorld', 4, 11.5],
  ];
  for (const [name, key, days, want] of cases) assert.equal(figureTotal(answer, fig(key), days), want, name);
});
