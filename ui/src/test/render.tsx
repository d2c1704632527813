// A screen rendered the way the app renders it: under a fresh query client (retries off, as
// in the app's test set-up) and a router that starts at `path`.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { isValidElement, type ReactElement, type ReactNode } from "react";
import { MemoryRouter, Route, Routes } from "react-router";
import { createQueryClient } from "../lib/queryClient";

export type RenderAtOptions = {
  /** A client the test reads or seeds; a fresh one by default. */
  queryClient?: QueryClient;
  /** Rendered inside the router after the routes (e.g. a probe that shows the location). */
  after?: ReactNode;
};

/**
 * Renders `routes` at `path`: an element (the app's route table, or one screen), or a map of
 * route paths to their elements. Returns Testing Library's result and the query client.
 */
export function renderAt(path: string, routes: ReactElement | Record<string, ReactElement>, options: RenderAtOptions = {}) {
  const queryClient = options.queryClient ?? createQueryClient();
  const content = isValidElement(routes) ? (
    routes
  ) : (
    <Routes>
      {Object.entries(routes).map(([route, element]) => (
        <Route key={route} path={route} element={element} />
      ))}
    </Routes>
  );
  const result = render(
    <QueryClientProvider client={queryClient}>
      <MemoryRouter initialEntries={[path]}>
        {content}
        {options.after}
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return { ...result, queryClient };
}

/** A wrapper for Testing Library's `render` that puts one query client around the element, and keeps it over `rerender`. */
export function withQueryClient(queryClient: QueryClient = createQueryClient()) {
  return function QueryClientWrapper({ children }: { children: ReactNode }) {
    return <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
  };
}
