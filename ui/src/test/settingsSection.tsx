// What the section tests share: the page's providers around one section, and replies the
// test releases when it wants.
import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { createQueryClient } from "../lib/queryClient";
import { ThemeProvider } from "../lib/theme";

export function renderSection(section: ReactNode) {
  return render(
    <QueryClientProvider client={createQueryClient()}>
      <ThemeProvider>
        <MemoryRouter initialEntries={["/settings"]}>{section}</MemoryRouter>
      </ThemeProvider>
    </QueryClientProvider>,
  );
}

export { deferred } from "./deferred";
