// Readers for the collection shapes the game hands out: packed {cols, rows} (at the top or
// under `packed`), tables with ids()/get(id), tables whose byId is a map, map-likes with
// entries()/get, arrays of records or of arrays, and plain objects keyed by id.
import { isFn, isObj, safeGet } from './util.js';

// The packed form of a table, or null.
export function packedOf(tbl) {
  if (!isObj(tbl)) return null;
  const inner = safeGet(tbl, 'packed');
  for (const p of [inner, tbl]) {
    if (isObj(p) && Array.isArray(safeGet(p, 'cols')) && Array.isArray(safeGet(p, 'rows'))) return p;
  }
  return null;
}

// Names a packed row by its columns.
export function packedRecord(cols, row) {
  if (!Array.isArray(row)) return isObj(row) ? row : null;
  const rec = {};
  for (let i = 0; i < cols.length; i++) rec[cols[i]] = row[i];
  return rec;
}

function mapEntries(m) {
  const out = [];
  try {
    for (const [k, v] of m.entries()) out.push([k, v]);
  } catch {
    // A half-built map yields what it had.
  }
  return out;
}

// Every [key, row] of a table, whatever its shape. Packed rows become records; arrays keep
// their index as key.
export function tableEntries(tbl) {
  if (!isObj(tbl)) return [];
  try {
    const packed = packedOf(tbl);
    if (packed) {
      const cols = packed.cols;
      return packed.rows.map((row, i) => [i, packedRecord(cols, row)]).filter((e) => e[1]);
    }
    if (Array.isArray(tbl)) return tbl.map((row, i) => [i, row]);
    if (tbl instanceof Map) return mapEntries(tbl);
    const ids = safeGet(tbl, 'ids');
    const get = safeGet(tbl, 'get');
    if (isFn(ids) && isFn(get)) {
      const out = [];
      for (const id of Array.from(ids.call(tbl) || [])) out.push([id, get.call(tbl, id)]);
      return out;
    }
    const byId = safeGet(tbl, 'byId');
    if (byId instanceof Map) return mapEntries(byId);
    if (isFn(safeGet(tbl, 'entries')) && isFn(get)) return mapEntries(tbl);
    if (isObj(byId) && !Array.isArray(byId)) return Object.entries(byId);
    return Object.entries(tbl);
  } catch {
    return [];
  }
}

// Number of records of a table: packed rows, rows, array length, size, byId.size, ids(), keys.
export function tableCount(tbl) {
  if (!isObj(tbl)) return 0;
  try {
    const packed = packedOf(tbl);
    if (packed) return packed.rows.length;
    const rows = safeGet(tbl, 'rows');
    if (Array.isArray(rows)) return rows.length;
    if (Array.isArray(tbl)) return tbl.length;
    const size = Number(safeGet(tbl, 'size'));
    if (Number.isFinite(size) && size > 0) return size;
    const byId = safeGet(tbl, 'byId');
    const byIdSize = Number(safeGet(byId, 'size'));
    if (Number.isFinite(byIdSize) && byIdSize > 0) return byIdSize;
    const ids = safeGet(tbl, 'ids');
    if (isFn(ids)) return Array.from(ids.call(tbl) || []).length;
    return Object.keys(tbl).length;
  } catch {
    return 0;
  }
}

// Values of a collection that may be an array, map, iterable or plain object.
export function collectionValues(c) {
  if (!isObj(c)) return [];
  try {
    if (Array.isArray(c)) return c.slice();
    if (c instanceof Map || c instanceof Set) return Array.from(c.values());
    const values = safeGet(c, 'values');
    if (isFn(values) && !isPlainObject(c)) return Array.from(values.call(c));
    if (isFn(c[Symbol.iterator])) return Array.from(c);
    return Object.values(c);
  } catch {
    return [];
  }
}

export function isPlainObject(v) {
  if (!isObj(v) || typeof v === 'function') return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}

// The record a table's own get(id) answers, or null when it has none (arrays and packed tables
// answer only through a row scan); a throwing get counts as none.
export function tableGet(tbl, id) {
  const get = safeGet(tbl, 'get');
  if (!isFn(get) || Array.isArray(tbl) || packedOf(tbl)) return null;
  try {
    const r = get.call(tbl, id);
    return isObj(r) ? r : null;
  } catch {
    return null;
  }
}
