// Independent copies of records, so that a dialog edits a draft and not the page's state.

/** Deep copy through the JSON form. */
export function cloneRecord(rec) {
  return rec == null ? rec : JSON.parse(JSON.stringify(rec));
}
