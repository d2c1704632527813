// Shared set-up of the Experiments screen tests: the fetch double on the window, the app's
// routes rendered at a path, and a table row read as its cells' texts.
import { within } from "@testing-library/react";
import { AppRoutes } from "./appRoutes";
import { createFetchDouble, type Answer } from "./http";
import { renderAt } from "./render";

export { deferredAnswer as deferred } from "./deferred";

/** The app's routes at `path`, against a fetch double serving `routes`. */
export function showAt(path: string, routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble(routes);
  window.fetch = http.fetch;
  renderAt(path, <AppRoutes />);
  return http;
}

/** The texts of a table row's cells, its row header left out. */
export function cellTexts(row: HTMLElement): (string | null)[] {
  return within(row)
    .getAllByRole("cell")
    .map((cell) => cell.textContent);
}
