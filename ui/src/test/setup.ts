import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  delete window.__CORVANE_IPC__;
  delete window.__CORVANE_CAPTURE__;
  delete window.CORVANE_AUTH_SERVER;
  window.localStorage.clear();
  window.history.replaceState(null, "", "/");
});
