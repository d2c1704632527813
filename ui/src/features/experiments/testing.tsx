// Shared set-up of the Experiments screen tests: the fetch double on the window and the
// workspace rendered at a path.
import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { createQueryClient } from "../../app/queryClient";
import { AppRoutes } from "../../app/routes";
import { createFetchDouble, type Answer } from "../../test/http";

export function deferred() {
  let resolve!: (response: Response) => void;
  const promise = new Promise<Response>((r) => (resolve = r));
  return { answer: () => promise, resolve };
}

/** The app's routes at `path`, against a fetch double serving `routes`. */
export function showAt(path: string, routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble(routes);
  window.fetch = http.fetch;
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter initialEntries={[path]}>
        <AppRoutes />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return http;
}
