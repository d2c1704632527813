import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

configure({ asyncUtilTimeout: 10_000 });

// Tests install fetch doubles on the window; each test starts from the real one again.
const realFetch = window.fetch;

afterEach(() => {
  window.fetch = realFetch;
  cleanup();
  delete window.__CORVANE_IPC__;
  delete window.__CORVANE_CAPTURE__;
  delete window.CORVANE_AUTH_SERVER;
  window.localStorage.clear();
  window.history.replaceState(null, "", "/");
});
