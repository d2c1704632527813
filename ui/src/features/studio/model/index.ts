// What the Studio's screens use of the workflow model.
export * from "./catalog";
export * from "./connection";
export * from "./edits";
export * from "./editor";
export * from "./exportFile";
export * from "./keyboard";
export * from "./layout";
export * from "./sockets";
export * from "./validate";
export type * from "./types";
