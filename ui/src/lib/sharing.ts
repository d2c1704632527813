// Structural sharing for replies, the query client's default: the parts of a new reply that equal the last one's are
// replaced by the last one's own objects, so memoised rows see the same item and draw nothing,
// and a reply equal throughout is the very last value. A reply is plain data (records, lists,
// text, numbers): anything else (a Map, a Date) is taken as new. Several times cheaper than the
// library's general comparison, which is what turns a live trace of 20,000 events refreshed
// every two seconds, or 5,000 jobs every five, from a stall into a few milliseconds.
type Plain = Record<string, unknown>;

function isPlainRecord(value: unknown): value is Plain {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

export function sharePlain<T>(previous: unknown, next: T): T {
  if (Object.is(previous, next)) return previous as T;
  if (Array.isArray(previous) && Array.isArray(next)) {
    let same = previous.length === next.length;
    const out = new Array(next.length);
    for (let i = 0; i < next.length; i += 1) {
      const item = i < previous.length ? sharePlain(previous[i], next[i]) : next[i];
      if (item !== previous[i]) same = false;
      out[i] = item;
    }
    return (same ? previous : out) as T;
  }
  if (isPlainRecord(previous) && isPlainRecord(next)) {
    let same = true;
    const out: Plain = {};
    for (const key in next) {
      const value = next[key];
      const kept = key in previous ? sharePlain(previous[key], value) : value;
      if (kept !== previous[key] || !(key in previous)) same = false;
      // JSON.parse makes "__proto__" an own key; an assignment would set the prototype instead.
      if (key === "__proto__") Object.defineProperty(out, key, { value: kept, enumerable: true, writable: true, configurable: true });
      else out[key] = kept;
    }
    if (same) {
      for (const key in previous) {
        if (!(key in next)) {
          same = false;
          break;
        }
      }
    }
    return (same ? previous : out) as T;
  }
  return next;
}
