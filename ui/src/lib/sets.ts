// A set kept in React state is never changed in place: a toggle makes the next set.

/** `set` with `value` taken out when it is there, put in when it is not; `set` itself stays as it was. */
export function toggled<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}
