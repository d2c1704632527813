import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// A waiting budget, not a timing: the live page's tests wait across its two-second refreshes,
// which took over 10 s at a load of 60 on 8 cores.
configure({ asyncUtilTimeout: 20_000 });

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
