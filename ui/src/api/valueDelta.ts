// A value told as what changed since the last one: the reply worker sends a changed large reply's
// value this way, so the page builds only the parts that changed and keeps its own objects for
// the rest (the same objects structural sharing would have kept, without walking the whole).
//
// A node is 0 (the previous value as it is), [1, value] (this value), [2, {key: node}] (a record,
// each field against the previous record's) or [3, kept, [node]] (a list: the previous list's
// first `kept` items, then each item against the previous one at its place).
import { isPlainRecord, put, type Plain } from "../lib/sharing";
import { listOf } from "../lib/readers";

export type Delta = 0 | [1, unknown] | [2, Record<string, Delta>] | [3, number, Delta[]];

/** How `next` differs from `previous`; the parts of `next` that are `previous`'s own objects are 0. */
export function deltaOf(previous: unknown, next: unknown): Delta {
  if (Object.is(previous, next)) return 0;
  if (Array.isArray(previous) && Array.isArray(next)) {
    let kept = 0;
    while (kept < next.length && kept < previous.length && Object.is(previous[kept], next[kept])) kept += 1;
    const rest: Delta[] = [];
    for (let i = kept; i < next.length; i += 1) rest.push(i < previous.length ? deltaOf(previous[i], next[i]) : [1, next[i]]);
    return [3, kept, rest];
  }
  if (isPlainRecord(previous) && isPlainRecord(next)) {
    const fields: Record<string, Delta> = {};
    for (const key in next) put(fields, key, Object.hasOwn(previous, key) ? deltaOf(previous[key], next[key]) : [1, next[key]]);
    return [2, fields];
  }
  return [1, next];
}

/** The value `delta` tells, built on `previous`: what did not change is `previous`'s own. */
export function applyDelta(previous: unknown, delta: Delta): unknown {
  if (delta === 0) return previous;
  switch (delta[0]) {
    case 1:
      return delta[1];
    case 2: {
      const before = isPlainRecord(previous) ? previous : {};
      const out: Plain = {};
      const fields = delta[1];
      for (const key in fields) {
        const node = fields[key];
        if (node !== undefined) put(out, key, applyDelta(before[key], node));
      }
      return out;
    }
    case 3: {
      const [, kept, nodes] = delta;
      const before = listOf(previous);
      const out = before.slice(0, kept);
      nodes.forEach((node, i) => out.push(applyDelta(before[kept + i], node)));
      return out;
    }
  }
}
