// A value the code's own invariants guarantee (a fixed table's entry, a list checked non-empty,
// an index the list handed out): read through here, a broken invariant names what was missing
// instead of failing further on with a bare "undefined".
export function present<T>(value: T | null | undefined, what: string): T {
  if (value === undefined || value === null) throw new Error(what + " is missing");
  return value;
}
