import { QueryClientProvider } from "@tanstack/react-query";
import { useState } from "react";
import { BrowserRouter } from "react-router";
import { AccountGate, AccountProvider } from "../features/account";
import type { AccountController } from "../features/account/accountClient";
import { AppLayout } from "../shell/AppLayout";
import { createQueryClient } from "../lib/queryClient";
import { AppRoutes } from "./routes";
import { ThemeProvider } from "../lib/theme";

/** The main window: theme, account gate, router, layout, start-up gate, routes, in that order. */
export function AppShell({ account }: { account?: AccountController }) {
  const [queryClient] = useState(createQueryClient);
  return (
    <ThemeProvider>
      <AccountProvider controller={account}>
        <AccountGate>
          <QueryClientProvider client={queryClient}>
            <BrowserRouter>
              <AppLayout>
                <AppRoutes />
              </AppLayout>
            </BrowserRouter>
          </QueryClientProvider>
        </AccountGate>
      </AccountProvider>
    </ThemeProvider>
  );
}
