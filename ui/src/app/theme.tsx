// The theme lives in lib/ so that screens can follow it without importing app/; these names
// stay for the files that still import them from here.
export * from "../lib/theme";
