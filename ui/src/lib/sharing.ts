// Structural sharing for replies, the query client's default: the parts of a new reply that equal the last one's are
// replaced by the last one's own objects, so memoised rows see the same item and draw nothing,
// and a reply equal throughout is the very last value. A reply is plain data (records, lists,
// text, numbers): anything else (a Map, a Date) is taken as new. Several times cheaper than the
// library's general comparison, which is what turns a live trace of 20,000 events refreshed
// every two seconds, or 5,000 jobs every five, from a stall into a few milliseconds.
export type Plain = Record<string, unknown>;

/** A record as JSON makes one: no class, no other prototype. */
export function isPlainRecord(value: unknown): value is Plain {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

export function sharePlain<T>(previous: unknown, next: T): T {
  // eslint-disable-next-line @typescript-eslint/no-unsafe-type-assertion -- shared answers next, or a value equal to it throughout, so it is a T
  return shared(previous, next) as T;
}

function shared(previous: unknown, next: unknown): unknown {
  if (Object.is(previous, next)) return previous;
  // A new list or record is made only from the first part that differs: a refresh that changes
  // little leaves almost no garbage behind, which a reply refreshed every two seconds otherwise
  // pays for in collector pauses.
  if (Array.isArray(previous) && Array.isArray(next)) {
    let out: unknown[] | null = null;
    for (let i = 0; i < next.length; i += 1) {
      const item = i < previous.length ? shared(previous[i], next[i]) : next[i];
      if (out === null && (i >= previous.length || item !== previous[i])) out = previous.slice(0, i);
      if (out !== null) out.push(item);
    }
    if (out === null) return next.length === previous.length ? previous : previous.slice(0, next.length);
    return out;
  }
  if (isPlainRecord(previous) && isPlainRecord(next)) {
    let out: Plain | null = null;
    let keys = 0;
    for (const key in next) {
      keys += 1;
      const value = next[key];
      const had = key in previous;
      const kept = had ? shared(previous[key], value) : value;
      if (out === null && (!had || kept !== previous[key])) {
        // Every key before this one kept the last value.
        out = {};
        for (const earlier in next) {
          if (earlier === key) break;
          put(out, earlier, previous[earlier]);
        }
      }
      if (out !== null) put(out, key, kept);
    }
    if (out !== null) return out;
    // Every key of the new record kept its value; it is the last record unless that had more.
    if (Object.keys(previous).length === keys) return previous;
    const trimmed: Plain = {};
    for (const key in next) put(trimmed, key, previous[key]);
    return trimmed;
  }
  return next;
}

// JSON.parse makes "__proto__" an own key; an assignment would set the prototype instead.
export function put(record: Plain, key: string, value: unknown): void {
  if (key === "__proto__") Object.defineProperty(record, key, { value, enumerable: true, writable: true, configurable: true });
  else record[key] = value;
}
