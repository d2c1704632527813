// Types for the front end's tests, which load the stand-in's model.
export function makeStandinVrm(options?: { colour?: string; name?: string; vrm?: boolean }): Uint8Array;
export function makePng(width: number, height: number, pixel: (x: number, y: number) => number[]): Uint8Array;
