import type { ReactNode } from "react";
import { UNREACHABLE_MESSAGE } from "./accountClient";
import { useAccount } from "./AccountProvider";
import { AppSplash } from "./AppSplash";
import { SignInPage } from "./SignInPage";

/** Until a valid session exists, the window shows the splash or the sign-in page instead of the workbench. */
export function AccountGate({ children }: { children: ReactNode }) {
  const { loading, unreachable, auth, retry } = useAccount();
  if (loading) return <AppSplash hint="Checking your account…" />;
  if (unreachable) return <AppSplash hint={UNREACHABLE_MESSAGE} onRetry={() => void retry()} />;
  if (auth !== null) return <>{children}</>;
  return <SignInPage />;
}
