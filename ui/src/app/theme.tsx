// The theme lives in lib/ so that features can read it without importing app/; the app keeps this name.
export * from "../lib/theme";
