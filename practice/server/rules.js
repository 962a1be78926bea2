// Distances, prices and the day boundary shared by the server's rule files.

/** Distance within which an NPC accepts a click or a turn-in. */
export const NPC_REACH = 300;
/** How long a forced login takes to free the old session. */
export const FORCE_RELEASE_MS = 1500;
/** Gold price of a teleport charm bought on the spot. */
export const CHARM_GOLD_PRICE = 1000;

/** Local calendar day of a time, as the server counts its daily limits. */
export function serverDayKey(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}
