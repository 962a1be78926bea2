// The one form every bench states a checked figure in, so scripts/bench.sh can gather them into
// its closing table:
//   [figure] <name> | <value> | <reference> | <ratio> | <target> | met|MISSED|skipped
// A missed figure sets the exit code; the bench still prints the rest.

const fmt = (x) => {
  if (typeof x !== 'number' || !Number.isFinite(x)) return String(x);
  const a = Math.abs(x);
  return a >= 1000 ? x.toFixed(0) : a >= 10 ? x.toFixed(1) : x.toFixed(2);
};

/**
 * States one figure and checks it. With `reference` the target bounds the ratio value/reference,
 * else the value itself. `max` (at most) or `min` (at least) is the target; `unit` is shown after
 * the value and the reference.
 */
export function figure({ name, value, reference, max, min, unit = '' }) {
  const hasRef = typeof reference === 'number';
  const ok = Number.isFinite(value) && (!hasRef || (Number.isFinite(reference) && reference > 0));
  const checked = ok ? (hasRef ? value / reference : value) : NaN;
  const met = ok && (max === undefined || checked <= max) && (min === undefined || checked >= min);
  const sfx = unit ? ` ${unit}` : '';
  const bound = max !== undefined ? `<= ${fmt(max)}` : `>= ${fmt(min)}`;
  const target = hasRef ? `${bound}x` : `${bound}${sfx}`;
  const ref = hasRef ? `${fmt(reference)}${sfx}` : '-';
  const ratio = hasRef && ok ? `${checked.toFixed(2)}x` : '-';
  console.log(`[figure] ${name} | ${ok ? fmt(value) + sfx : 'none'} | ${ref} | ${ratio} | ${target} | ${met ? 'met' : 'MISSED'}`);
  if (!met) process.exitCode = 1;
  return met;
}

/** A figure this machine cannot take (no browser, no executable): listed, not failed. */
export function skipped(name, why) {
  console.log(`[figure] ${name} | skipped (${why}) | - | - | - | skipped`);
}
