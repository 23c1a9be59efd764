/** A search's own id, so its native events can be told from another search's: "q-" + ms + "-" + up to 5 base-36 characters. */
export function newQueryId(now: number = Date.now(), random: () => number = Math.random): string {
  return `q-${now}-${random().toString(36).replace(/^0\./, '').slice(0, 5)}`;
}
