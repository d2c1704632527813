// The engine's HTTP origin once discovery has found it: one value for the whole page, which
// every runtime client prefers over its configured base.
let engineBase: string | undefined;

export function setPellwickEngineBase(origin: string): void {
  engineBase = origin;
}

export function pellwickEngineBase(): string | undefined {
  return engineBase;
}

/** For tests: forget the base, as a fresh page would. */
export function resetPellwickEngineBase(): void {
  engineBase = undefined;
}
